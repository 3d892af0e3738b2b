// The tray object registered in a hub connected to the simulated service in
// this process, with the tray's windows on the test thread and the manual
// clock. Start() takes the hub through PREINITIALIZE, INITIALIZE and START.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "connected_hub.h"
#include "consumer_identity.h"
#include "consumer_service.h"
#include "core/tray_object.h"
#include "core/tray_process_state.h"
#include "remoting/objects/idl_object_wrapper.h"
#include "temp_machine_root.h"
#include "tray_object_support.h"
#include "win/clock.h"
#include "win/com.h"

namespace traytest {

class TrayInServiceTest : public ::testing::Test {
protected:
    using Tray = CQVIDLObject<CQVTrayObject>;

    void SetUp() override {
        qv::tray::ResetProcessState();
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        ASSERT_EQ(qv::consumer::RegisterServer(u"QVConsumerService"), S_OK);
        ASSERT_EQ(service.Start({}), S_OK);
        ASSERT_TRUE(CreateTrayWindows());
        ASSERT_TRUE(connected.Connect(u"QVTrayClient"));
        ASSERT_EQ(Tray::CreateInstance(&tray), S_OK);
        tray->AddRef();
    }
    void TearDown() override {
        EXPECT_EQ(connected.Disconnect(started).stop, S_OK);
        EXPECT_EQ(tray->Release(), 0u);
        DrainPosted();
        DestroyMainDialog();
        service.Stop();
        CoUninitialize();
    }

    void Start() {
        ASSERT_EQ(connected.hub->AddObject(tray->GetUnknown(), u"TrayObject_1", u"local"), S_OK);
        for (LONG message : {QVINTEROPSTATEMESSAGE_PREINITIALIZE, QVINTEROPSTATEMESSAGE_INITIALIZE,
                             QVINTEROPSTATEMESSAGE_START})
            ASSERT_EQ(connected.hub->TransitionState(message, 0, nullptr), S_OK);
        started = true;
    }
    // Waits for `condition` while the hub's clock moves on, so that callbacks
    // that came before their object started are reposted from its waiting pool.
    bool Wait(const std::function<bool()>& condition) {
        return qv::test::WaitUntil([&] {
            if (condition()) return true;
            clock.Advance(100);
            return false;
        });
    }

    qv::clock::ManualClock clock;
    qv::test::TempMachineRoot root;
    qv::consumer::ConsumerService service;
    qv::test::ConnectedHub connected;
    Tray* tray = nullptr;
    bool started = false;
};

}  // namespace traytest
