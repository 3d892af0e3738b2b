// The sample alerts that the alert test dialog's values describe: a plain
// alert of texts, or a templated one whose rows the tester chose.
#pragma once

#include "remoting/contracts/records.h"
#include "ui/alert_test_dialog.h"

namespace qv::tray {

// Who answers the sample alerts, and the data they carry.
inline constexpr const char16_t* kTestAlertResponder = u"SamplePluginAlertHandler";
inline constexpr const char16_t* kTestAlertData = u"{E3A3D39B-6255-4c85-8416-D54A19D349F1}";
inline constexpr INT kTemplatedTestAlertType = 8;

// The alert type of the dialog's type button (2, 3, 4, 1, 6, 7 or 8); 0 when
// no type was chosen.
INT TestAlertType(int typeButton);

// A plain sample alert of `type` from the dialog's texts.
qvidl_framework::QVAlert MakeTestAlert(const AlertTestValues& values, INT type);

// A templated sample alert whose template lies at
// Framework/AlertTemplates/Templates_<number>, and that template.
void MakeTemplatedTestAlert(const AlertTestValues& values, int number, qvidl_framework::QVAlert* alert,
                            qvidl_framework::QVAlertTemplate* alertTemplate);

}  // namespace qv::tray
