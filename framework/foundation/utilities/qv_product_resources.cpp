/*
 * Loads one resource library through a chain of attempts run by the constructor. Each helper logs
 * its attempt, stores the handle in module_ and returns whether it is usable, and the first
 * success ends the chain. A failed load leaves module_ null, so when all attempts fail the object
 * still exists without a library and the destructor has nothing to free.
 */
#include "utilities/qv_product_resources.h"

#include "logging/qv_log.h"
#include "utilities/qv_utilities.h"
#include "win/resource.h"

namespace {

constexpr const char* kConstructor = "CQVProductResources::CQVProductResources";
constexpr const char16_t* kLibraryName = u"ProductResources.dll";
constexpr const char16_t* kNewLibraryName = u"ProductResources.dll.new";

// The helpers log under the constructor's name too, since they run only as its steps.
#define QV_RESOURCES_LOG(...) QVLOG(QV_LOG_DEBUG, QV_LOGCAT_GENRL, kConstructor, __VA_ARGS__)

}  // namespace

CQVProductResources::CQVProductResources(int group) {
    std::u16string base;
    CQVUtilities::GetBaseInstallPath(group, base);
    std::u16string programFolder;
    CQVUtilities::GetModulePath(programFolder);
    // The || chain stops at the first true, so the order is the priority: a ".new" copy under
    // framework wins over the plain name there.
    if (LoadUnder(base + u"framework\\", kNewLibraryName) || LoadUnder(base + u"framework\\", kLibraryName) ||
        LoadUnder(base + u"products\\", kLibraryName) || LoadFromSafeSearch() ||
        LoadFromProgramFolder(programFolder) || LoadUnder(programFolder + u"current\\", kLibraryName))
        return;
    QVLOG(QV_LOG_ERROR, QV_LOGCAT_GENRL, kConstructor, u"Failed to load Library [ProductResources.dll].");
}

CQVProductResources::~CQVProductResources() {
    if (module_ && !FreeLibrary(module_))
        QVLOG(QV_LOG_ERROR, QV_LOGCAT_GENRL, "CQVProductResources::~CQVProductResources",
              u"Failed to UNload Library [ProductResources.dll].");
}

bool CQVProductResources::LoadUnder(const std::u16string& folder, const char16_t* fileName) {
    QV_RESOURCES_LOG(u"Attempting to find Library [%s] in any path under %s", fileName, folder.c_str());
    std::u16string path;
    // The search enters sub-folders first, so a copy in a nested folder is taken before one
    // directly in folder. Only this one hit is tried; if it does not load, the constructor moves
    // on to its next step.
    if (FAILED(CQVUtilities::FindFile(folder, fileName, path, true))) {
        QV_RESOURCES_LOG(u"No files [%s] found in any path under %s", fileName, folder.c_str());
        return false;
    }
    module_ = LoadLibraryW(path.c_str());
    if (!module_) {
        QV_RESOURCES_LOG(u"Unable to load library [%s]", path.c_str());
        return false;
    }
    QV_RESOURCES_LOG(u"Library [%s] LOADED at %s", fileName, path.c_str());
    return true;
}

// Where the library was once taken by bare name from the current directory,
// the safe search is used: a library planted in the current directory is
// never loaded.
bool CQVProductResources::LoadFromSafeSearch() {
    QV_RESOURCES_LOG(u"Attempting to find [ProductResources.dll] in the current directory");
    module_ = LoadLibraryExW(kLibraryName, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!module_) {
        QV_RESOURCES_LOG(u"Unable to load library [ProductResources.dll] from current directory");
        return false;
    }
    QV_RESOURCES_LOG(u"Library [ProductResources.dll] LOADED in current directory");
    return true;
}

bool CQVProductResources::LoadFromProgramFolder(const std::u16string& programFolder) {
    QV_RESOURCES_LOG(u"Attempting to find [ProductResources.dll] in the current module's directory: %s",
                     programFolder.c_str());
    // programFolder already ends in a separator, so the name is appended directly.
    module_ = LoadLibraryW((programFolder + kLibraryName).c_str());
    if (!module_) {
        QV_RESOURCES_LOG(u"Unable to load library [%sProductResources.dll]", programFolder.c_str());
        return false;
    }
    QV_RESOURCES_LOG(u"Library [ProductResources.dll] LOADED in %s", programFolder.c_str());
    return true;
}
