// The service's own tray menu items: the control verbs and the scenario key
// that save and remove them under "menus", as a subscriber there reads them.
#include <gtest/gtest.h>

#include "consumer_service.h"
#include "in_process_service.h"
#include "service_clients.h"
#include "temp_machine_root.h"

namespace {

using namespace servicetest;

// Each value as "name u<update type> caption/action/destination/type/order/context".
class MenuRecorder final : public qvidl_framework::DataSubscriber {
public:
    SERVICETEST_STACK_UNKNOWN
    HRESULT DataValuesUpdate(CQVSerializableList<qvidl_framework::DataValuePackage>* packages, bool*) override {
        // GetNext returns the current element and moves the position on, which is why neither loop
        // has an increment.
        for (POSITION p = packages->GetHeadPosition(); p != nullptr;) {
            const auto& package = packages->GetNext(p);
            for (POSITION v = package.dataValues.GetHeadPosition(); v != nullptr;) {
                const auto& value = package.dataValues.GetNext(v);
                qvidl_framework::QVMenuItem item;
                std::string line = qv::ToUtf8(value.valueName.Str()) + " u" + std::to_string(value.updateType);
                // A value that is missing or cannot be read as a menu item leaves just the name
                // and update type in the line. Otherwise the static data source follows the
                // context, so a line ends in a slash when that source is empty.
                if (!value.values.IsEmpty() && SUCCEEDED(item.UnserializeFromString(value.values.GetHead().Str()))) {
                    line += " " + qv::ToUtf8(item.caption.Str()) + "/" + std::to_string(item.actionId) + "/" +
                            qv::ToUtf8(item.destinationId.Str()) + "/" + std::to_string(item.itemType) + "/" +
                            std::to_string(item.order) + "/" + std::to_string(item.context) + "/" +
                            qv::ToUtf8(item.staticDataSource.Str());
                }
                seen.push_back(line);
            }
        }
        return S_OK;
    }
    // Grows with each update until a test clears it, so clear it before the action to be checked.
    std::vector<std::string> seen;
};

using WatchClient = CQVSynchronousClient<qvidl_framework::DataRepositoryProxy, qvidl_framework::DataSubscriberStub,
                                         qvidl_framework::DataSubscriber>;

class ConsumerMenuItems : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(inProcess.Started()); }

    // Declared before the service, so the temporary root is destroyed after it.
    qv::test::TempMachineRoot root;
    qv::test::InProcessService inProcess;
    qv::consumer::ConsumerService& service = *inProcess;
    CQVRemoteObject self{u"TrayObject_1", u"local"};
};

TEST_F(ConsumerMenuItems, VerbsAndScenarioSaveAndRemoveItemsUnderMenus) {
    // Saved before anyone subscribes, so that a later step has an item to remove.
    ASSERT_EQ(service.Command(R"(menu-item {"name":"1","caption":"Scan now","actionId":7,"destinationId":"Scanner"})"),
              "ok");
    MenuRecorder recorder;
    WatchClient watcher(&recorder, u"DataRepository");
    ASSERT_TRUE(Open(watcher, u"Tray"));
    ASSERT_EQ(watcher.DataSubscribe(&self, PathOf({u"menus"})), S_OK);
    // Takes in one update for the subscription itself; the steps clear what it recorded before
    // they compare anything.
    watcher.Listen(1, 0, 0, nullptr);

    // The steps run in order against one service. The first item sets each field, so its line
    // reads 2/4/1 for type, order and context. Removal arrives as u2 and still carries the item's
    // contents, with 1/0/2 for the fields item 1 left out. A missing name and unreadable JSON give
    // the same error and no update.
    const struct {
        std::string command;
        std::string answer;
        std::vector<std::string> seen;
    } steps[] = {
        {R"(menu-item {"name":"2","caption":"Update","actionId":9,"destinationId":"Updater","itemType":2,"order":4,)"
         R"("context":1,"staticDataSource":"Update\\Now"})",
         "ok", {"2 u0 Update/9/Updater/2/4/1/Update\\Now"}},
        {"remove-menu-item 1", "ok", {"1 u2 Scan now/7/Scanner/1/0/2/"}},
        {R"(menu-item {"caption":"No name"})", "error a menu item needs a name", {}},
        {"menu-item {", "error a menu item needs a name", {}},
    };
    for (const auto& step : steps) {
        recorder.seen.clear();
        EXPECT_EQ(service.Command(step.command), step.answer) << step.command;
        // Listens just when an update is expected; for the refused commands nothing is due to
        // arrive.
        if (!step.seen.empty()) watcher.Listen(1, 0, 0, nullptr);
        EXPECT_EQ(recorder.seen, step.seen) << step.command;
    }
    // Nothing left to remove: nobody is told.
    EXPECT_EQ(service.Command("remove-menu-item 1"), "ok");

    recorder.seen.clear();
    std::string error;
    ASSERT_EQ(service.ApplyScenario(R"({"menuItems":[{"name":"3","caption":"Help me","actionId":2}]})", error), S_OK)
        << error;
    watcher.Listen(1, 0, 0, nullptr);
    // The empty destination shows as two slashes in a row, then come the defaults 1, 0 and 2 and
    // the empty data source after the last slash.
    EXPECT_EQ(recorder.seen, std::vector<std::string>{"3 u0 Help me/2//1/0/2/"});
    // A scenario needs the name as well, but its error text lacks the "error " prefix that the
    // command's answer has.
    EXPECT_EQ(service.ApplyScenario(R"({"menuItems":[{"caption":"x"}]})", error), E_INVALIDARG);
    EXPECT_EQ(error, "a menu item needs a name");
}

}  // namespace
