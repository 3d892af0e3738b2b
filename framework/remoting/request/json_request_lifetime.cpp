/*
 * Creates and deletes the parser object behind a request. No list of requests is kept, so the
 * caller must pass each one it gets to freeJsonRequest exactly once.
 */
#include <new>

#include "remoting/remoting_log.h"
#include "remoting/request/json_request.h"
#include "remoting/request/request_log.h"
#include "win/qv_status.h"

using namespace qv::remoting::detail;

HRESULT newJsonRequest(CQVJSONParser** request) {
    if (!request) return E_POINTER;
    *request = new (std::nothrow) CQVJSONParser();
    // With nothrow new, a failed allocation arrives here as null, and the caller finds that null
    // in *request.
    if (!*request) {
        Log(QV_LOG_ERROR, kRequestCategories, "newJsonRequest",
            u"HRESULT: 0x%X. Failed to create new Json request object.", QV_E_JSON_REQUEST_NOT_CREATED);
        return QV_E_JSON_REQUEST_NOT_CREATED;
    }
    Log(QV_LOG_NOISE, kRequestCategories, "newJsonRequest", u"Creating new Json object.");
    return S_OK;
}

HRESULT freeJsonRequest(CQVJSONParser* request) {
    delete request;
    Log(QV_LOG_DEBUG, kRequestCategories, "freeJsonRequest", u"Json request object deallocated.");
    return S_OK;
}
