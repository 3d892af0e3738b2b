/*
 * Passes the URL on unchanged and returns the browser launch's own result.
 */
#include "help_page_opener.h"

#include "utilities/qv_utils.h"

namespace qv::svcassist {

bool OpenHelpPage(const std::u16string& url) {
    CQVUtils utilities;
    return utilities.OpenUrlInDefaultBrowser(url.c_str());
}

}  // namespace qv::svcassist
