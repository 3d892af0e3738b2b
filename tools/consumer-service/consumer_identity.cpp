/*
 * Puts the consumer class into the registry, so COM can find its local server by ProgID or CLSID,
 * and takes it out again. Both directions derive the class key from the same CLSID constant, so
 * removal reaches the keys that registration wrote.
 */
#include "consumer_identity.h"

#include "remoting/endpoint/qv_consumer.h"
#include "win/guid.h"
#include "win/registry.h"

namespace qv::consumer {

namespace {

std::u16string ClassKey() {
    // A GUID in braces takes 38 characters and a null, so 40 is enough.
    OLECHAR text[40] = {};
    StringFromGUID2(CLSID_QVConsumer, text, 40);
    return u"CLSID\\" + std::u16string(text);
}

LSTATUS SetDefault(const std::u16string& key, const std::u16string& value) {
    HKEY handle = nullptr;
    LSTATUS rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    // The size is in bytes and includes the terminator: a 4-character value is stored as (4 + 1) *
    // 2 = 10 bytes.
    rc = RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(handle);
    return rc;
}

}  // namespace

HRESULT RegisterServer(const std::u16string& programPath) {
    OLECHAR clsid[40] = {};
    StringFromGUID2(CLSID_QVConsumer, clsid, 40);
    const std::u16string progId = QV_CONSUMER_PROGID;
    for (const auto& [key, value] : {std::pair{progId + u"\\CLSID", std::u16string(clsid)},
                                     std::pair{ClassKey(), std::u16string(u"QVConsumer Class")},
                                     std::pair{ClassKey() + u"\\LocalServer32", programPath},
                                     std::pair{ClassKey() + u"\\ProgID", progId}}) {
        const LSTATUS rc = SetDefault(key, value);
        // The first failure ends the loop; keys written before it stay.
        if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
    }
    return S_OK;
}

HRESULT UnregisterServer() {
    for (const std::u16string& key : {std::u16string(QV_CONSUMER_PROGID), ClassKey()}) {
        const LSTATUS rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
        // A key that is already gone counts as removed, so a second call still gives S_OK.
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
        RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
    }
    return S_OK;
}

}  // namespace qv::consumer
