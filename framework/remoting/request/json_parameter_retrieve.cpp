/*
 * Reads one parameter from a JSON request into a typed variable and logs what was read. The bool,
 * INT and LONGLONG overloads hand Retrieve three lambdas: a positional reader, a named reader and
 * a logger. Strings follow the same steps in their own function, and records read themselves. Each
 * successful read is expected to move on to the next value, so callers must ask in the order in
 * which the values were written.
 */
#include <string>

#include "remoting/remoting_log.h"
#include "remoting/request/json_request.h"
#include "remoting/request/request_log.h"

using namespace qv::remoting::detail;

namespace {

constexpr const char* kFunction = "retrieveJsonParameter";

// Reads one value, positional or named, and logs it with the type's texts.
template <typename Value, typename Unnamed, typename Named, typename LogValue>
HRESULT Retrieve(CQVJSONParser* request, Value* value, BYTE named, Unnamed readUnnamed, Named readNamed,
                 LogValue log) {
    if (!request || !value) return E_POINTER;
    // The reader fills a local, so the caller's variable keeps its old content when the read
    // fails.
    Value read{};
    std::u16string key;
    const HRESULT hr = named ? readNamed(*request, key, read) : readUnnamed(*request, read);
    if (FAILED(hr)) return hr;
    *value = read;
    // A null key tells the logger that the value was positional. A member whose key is empty still
    // counts as named, because c_str() is not null.
    log(named ? key.c_str() : nullptr, read);
    return hr;
}

// The number in the type's own format: %d for bool and int, %I64d for int64.
template <typename Number>
void LogNumber(const char16_t* namedFormat, const char16_t* format, const char16_t* key, Number number) {
    // The two formats take different arguments: namedFormat needs the key and then the number,
    // format the number alone. Key "count" with the INT 7 gives "Value retrieved from Json:
    // count=7 (int)."
    if (key) {
        Log(QV_LOG_NOISE, kRequestCategories, kFunction, namedFormat, key, number);
    } else {
        Log(QV_LOG_NOISE, kRequestCategories, kFunction, format, number);
    }
}

}  // namespace

HRESULT retrieveJsonParameter(CQVJSONParser* request, bool* value, BYTE named) {
    return Retrieve(
        request, value, named, [](CQVJSONParser& r, bool& v) { return r.ReadBool(v); },
        [](CQVJSONParser& r, std::u16string& k, bool& v) { return r.ReadNamedBool(k, v); },
        [](const char16_t* key, bool v) {
            // The cast makes Number an int, which is what %d expects.
            LogNumber(u"Value retrieved from Json: %s=%d (bool).", u"Value retrieved from Json: %d (bool).", key,
                      static_cast<int>(v));
        });
}

HRESULT retrieveJsonParameter(CQVJSONParser* request, INT* value, BYTE named) {
    return Retrieve(
        request, value, named, [](CQVJSONParser& r, INT& v) { return r.ReadInt(v); },
        [](CQVJSONParser& r, std::u16string& k, INT& v) { return r.ReadNamedInt(k, v); },
        [](const char16_t* key, INT v) {
            LogNumber(u"Value retrieved from Json: %s=%d (int).", u"Value retrieved from Json: %d (int).", key, v);
        });
}

HRESULT retrieveJsonParameter(CQVJSONParser* request, LONGLONG* value, BYTE named) {
    return Retrieve(
        request, value, named, [](CQVJSONParser& r, LONGLONG& v) { return r.ReadInt64(v); },
        [](CQVJSONParser& r, std::u16string& k, LONGLONG& v) { return r.ReadNamedInt64(k, v); },
        [](const char16_t* key, LONGLONG v) {
            LogNumber(u"Value retrieved from Json: %s=%I64d (int64).", u"Value retrieved from Json: %I64d (int64).",
                      key, v);
        });
}

HRESULT retrieveJsonParameter(CQVJSONParser* request, CStringW* value, BYTE named) {
    if (!request || !value) return E_POINTER;
    // Retrieve uses one type for reading and for the result. Here the reader fills a
    // std::u16string while the caller wants a CStringW, so the steps are written out, again with
    // locals that protect the caller's value on failure.
    std::u16string text;
    std::u16string key;
    const HRESULT hr = named ? request->ReadNamedString(key, text) : request->ReadString(text);
    if (FAILED(hr)) return hr;
    *value = CStringW(std::u16string_view(text));
    if (named) {
        Log(QV_LOG_NOISE, kRequestCategories, kFunction, u"Value retrieved from Json: %s=\"%s\" (wstring).",
            key.c_str(), text.c_str());
    } else {
        Log(QV_LOG_NOISE, kRequestCategories, kFunction, u"Value retrieved from Json: \"%s\" (wstring).",
            text.c_str());
    }
    return hr;
}

HRESULT retrieveJsonParameter(CQVJSONParser* request, CQVSerializable& value, BYTE named) {
    if (!request) return E_POINTER;
    // Any nonzero byte means named, so 2 counts the same as 1.
    return value.Unserialize(*request, named != 0);
}
