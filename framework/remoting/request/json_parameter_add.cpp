/*
 * Appends one parameter to a JSON request, with an overload for each kind of value. Each checks
 * the request, writes a log line and calls the matching writer method, choosing the named form
 * when a key name is given. The CStringW and remote object overloads only pick out a text and pass
 * it to the plain string overload. Nothing is kept between calls, so the order of the calls is the
 * order of the values in the request.
 */
#include <string_view>

#include "remoting/remoting_log.h"
#include "remoting/request/json_request.h"
#include "remoting/request/request_log.h"
#include "win/utf.h"

using namespace qv::remoting::detail;

namespace {

constexpr const char* kFunction = "addJsonParameter";

HRESULT WriteInt(CQVJSONParser& writer, INT value, LPCWSTR name) {
    return name ? writer.WriteNamedInt(qv::WideView(name), value) : writer.WriteInt(value);
}

}  // namespace

HRESULT addJsonParameter(CQVJSONParser* request, const bool* value, LPCWSTR name) {
    if (!request) return E_POINTER;
    // The null case must return before the lines below, which dereference value.
    if (!value) {
        Log(QV_LOG_NOISE, kRequestCategories, kFunction, u"Parameter added to request object [0](bool)");
        return WriteInt(*request, 0, name);
    }
    // Logged before the write, so the line shows what was asked for and does not prove that the
    // writer accepted it.
    Log(QV_LOG_NOISE, kRequestCategories, kFunction, u"Parameter added to request object [%d](bool)",
        static_cast<int>(*value));
    return name ? request->WriteNamedBool(qv::WideView(name), *value) : request->WriteBool(*value);
}

HRESULT addJsonParameter(CQVJSONParser* request, const INT* value, LPCWSTR name) {
    if (!request) return E_POINTER;
    if (!value) {
        Log(QV_LOG_NOISE, kRequestCategories, kFunction, u"Parameter added to request object [0](int)");
        return WriteInt(*request, 0, name);
    }
    Log(QV_LOG_NOISE, kRequestCategories, kFunction, u"Parameter added to request object [%d](int)", *value);
    return WriteInt(*request, *value, name);
}

HRESULT addJsonParameter(CQVJSONParser* request, const LONGLONG* value, LPCWSTR name) {
    if (!request) return E_POINTER;
    if (!value) {
        // The stand-in is the 32-bit 0, which reads the same.
        Log(QV_LOG_NOISE, kRequestCategories, kFunction, u"Parameter added to request object [0](int64)");
        return WriteInt(*request, 0, name);
    }
    Log(QV_LOG_NOISE, kRequestCategories, kFunction, u"Parameter added to request object [%I64d](int64)", *value);
    return name ? request->WriteNamedInt64(qv::WideView(name), *value) : request->WriteInt64(*value);
}

HRESULT addJsonParameter(CQVJSONParser* request, LPCWSTR value, LPCWSTR name) {
    if (!request) return E_POINTER;
    // This choice serves the log only: a null text shows as [null] and an empty one as [], while
    // both are written as an empty string.
    if (value) {
        Log(QV_LOG_NOISE, kRequestCategories, kFunction, u"Parameter added to request object [%s](wstring)", value);
    } else {
        Log(QV_LOG_NOISE, kRequestCategories, kFunction, u"Parameter added to request object [null](wstring)");
    }
    const std::u16string_view text = qv::WideView(value);
    return name ? request->WriteNamedString(qv::WideView(name), text) : request->WriteString(text);
}

HRESULT addJsonParameter(CQVJSONParser* request, const CStringW& value, LPCWSTR name) {
    return addJsonParameter(request, value.GetString(), name);
}

HRESULT addJsonParameter(CQVJSONParser* request, const CQVRemoteObject* value, LPCWSTR name) {
    // A null object becomes an empty text and not a null one, so it is logged as [].
    return addJsonParameter(request, value ? value->m_objectName.GetString() : u"", name);
}

HRESULT addJsonParameter(CQVJSONParser* request, const CQVSerializable& value, LPCWSTR name) {
    if (!request) return E_POINTER;
    // The brackets stay empty because the record's content is known only to its own Serialize.
    Log(QV_LOG_DEBUG, kRequestCategories, kFunction, u"Parameter added to request object [](CQVSerializable)");
    return value.Serialize(*request, name);
}
