/*
 * Hooks for parameters already read; they use neither argument and return S_OK, so a null message
 * does no harm and no call is held back.
 */
#include "remoting/request/json_request.h"

HRESULT inspectJsonParameter(const CQVSerializable& value, IQVInteropMessage* message) { return S_OK; }
HRESULT inspectJsonParameter(bool value, IQVInteropMessage* message) { return S_OK; }
HRESULT inspectJsonParameter(LONGLONG value, IQVInteropMessage* message) { return S_OK; }
HRESULT inspectJsonParameter(INT value, IQVInteropMessage* message) { return S_OK; }
HRESULT inspectJsonParameter(const CStringW& value, IQVInteropMessage* message) { return S_OK; }
