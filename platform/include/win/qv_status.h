// The framework's own status codes, in one place. Failures of the framework
// begin with 0x87FF; a few codes the system reports as they are keep their
// own values. Append new codes to the group of their component.
#pragma once

#include "win/types.h"

// --- Logger ------------------------------------------------------------------

// Initialize was already called once in this process (also after Shutdown).
constexpr HRESULT QV_E_LOG_ALREADY_INITIALIZED = static_cast<HRESULT>(0x87FF83C1);
// Shutdown without logging enabled.
constexpr HRESULT QV_E_LOG_NOT_ENABLED = static_cast<HRESULT>(0x87FF841D);
// A syslog line could not be resolved or sent whole.
constexpr HRESULT QV_E_LOG_SYSLOG_SEND_FAILED = static_cast<HRESULT>(0x80040203);

// --- JSON text ---------------------------------------------------------------

// Success: the list or object being opened is `null`; nothing is to be read
// from it, and the matching end reader consumes the `null`.
constexpr HRESULT QV_S_JSON_NULL = static_cast<HRESULT>(0x00040203);
// A named integer member holds something that is not a number, or a number
// that does not fit.
constexpr HRESULT QV_E_JSON_NOT_A_NUMBER = static_cast<HRESULT>(0x80040209);

// --- Utilities -----------------------------------------------------------------

// The running program's folder could not be read.
constexpr HRESULT QV_E_MODULE_PATH_UNAVAILABLE = static_cast<HRESULT>(0x87FF420C);
// The running program's file name could not be read.
constexpr HRESULT QV_E_PROGRAM_NAME_UNAVAILABLE = static_cast<HRESULT>(0x87FF41F9);
// A searched file was not found.
constexpr HRESULT QV_E_FILE_NOT_FOUND = static_cast<HRESULT>(0x87FF4053);

// --- Remoting: JSON request layer -------------------------------------------------

// A JSON request object could not be made.
constexpr HRESULT QV_E_JSON_REQUEST_NOT_CREATED = static_cast<HRESULT>(0x87FFE026);
// A request's message could not be made (no memory, or a text too long for the image).
constexpr HRESULT QV_E_MESSAGE_NOT_CREATED = static_cast<HRESULT>(0x87FFE159);

// --- Worker threads ------------------------------------------------------------

// ThreadStart: the thread was already started once.
constexpr HRESULT QV_E_THREAD_ALREADY_STARTED = static_cast<HRESULT>(0x87FF6032);
// ThreadStart: the done event could not be created.
constexpr HRESULT QV_E_THREAD_NO_DONE_EVENT = static_cast<HRESULT>(0x87FF603D);
// ThreadStart: the thread could not be created.
constexpr HRESULT QV_E_THREAD_NOT_CREATED = static_cast<HRESULT>(0x87FF6059);
// ThreadStop: no thread (never started or already stopped).
constexpr HRESULT QV_E_THREAD_NOT_RUNNING = static_cast<HRESULT>(0x87FF6080);
// ThreadStop: the wait for the thread's end failed.
constexpr HRESULT QV_E_THREAD_STOP_WAIT_FAILED = static_cast<HRESULT>(0x87FF6077);
// ThreadPostMessage: stop already requested.
constexpr HRESULT QV_E_THREAD_STOP_REQUESTED = static_cast<HRESULT>(0x87FF608B);

// --- Remoting: COM client endpoint ------------------------------------------------

// InitializeEndpoint on an endpoint whose service object already exists.
constexpr HRESULT QV_E_ENDPOINT_ALREADY_CONNECTED = static_cast<HRESULT>(0x87FFE0C0);
// Poll without a service object.
constexpr HRESULT QV_E_ENDPOINT_NO_SERVICE = static_cast<HRESULT>(0x87FFE28A);
// Poll received fewer bytes than the smallest image, or an image whose size field lies.
constexpr HRESULT QV_E_ENDPOINT_POLLED_IMAGE_INVALID = static_cast<HRESULT>(0x87FFE2A9);
// An event brought fewer bytes than the smallest image.
constexpr HRESULT QV_E_ENDPOINT_EVENT_TOO_SHORT = static_cast<HRESULT>(0x87FFE32D);
// The service has no message waiting (the service's own code; Listen keeps polling).
constexpr HRESULT QV_E_ENDPOINT_NOTHING_WAITING = static_cast<HRESULT>(0x8004020C);
// Listen timed out (logged; Listen still returns 0).
constexpr HRESULT QV_E_ENDPOINT_LISTEN_TIMED_OUT = static_cast<HRESULT>(0x8004020D);
// Send: the service call failed with a COM error.
constexpr HRESULT QV_E_ENDPOINT_FORWARD_FAILED = static_cast<HRESULT>(0x8004020F);
// Send: the call raised something other than a COM error.
constexpr HRESULT QV_E_ENDPOINT_FORWARD_EXCEPTION = static_cast<HRESULT>(0x87FFE1EE);

// --- Remoting: conduit dispatcher ------------------------------------------------

// AddEndpoint of an endpoint already added (kept inside; AddEndpoint returns 0).
constexpr HRESULT QV_E_DISPATCHER_ENDPOINT_PRESENT = static_cast<HRESULT>(0x87FFE112);
// A message came in before the hub gave the dispatcher its sink.
constexpr HRESULT QV_E_DISPATCHER_NO_SINK_FOR_MESSAGE = static_cast<HRESULT>(0x8004020B);
// A conduit was established while the dispatcher had no sink.
constexpr HRESULT QV_E_DISPATCHER_NO_SINK_FOR_ESTABLISHED = static_cast<HRESULT>(0x87FFE062);
// A conduit was destroyed while the dispatcher had no sink.
constexpr HRESULT QV_E_DISPATCHER_NO_SINK_FOR_DESTROYED = static_cast<HRESULT>(0x87FFE084);
// A conduit reported destroyed is not among the established ones.
constexpr HRESULT QV_E_DISPATCHER_CONDUIT_NOT_FOUND = static_cast<HRESULT>(0x80040208);

// --- Post-upgrade maintenance ------------------------------------------------------

// WaitForProcessNotRunning: the process still runs when the wait ends.
constexpr HRESULT QV_E_PROCESS_STILL_RUNNING = static_cast<HRESULT>(0x87FF4407);
// WaitForServiceStop: the service did not stop within the given time.
constexpr HRESULT QV_E_SERVICE_STOP_TIMED_OUT = static_cast<HRESULT>(0x87FFE09F);
// WaitForServiceStop: the service is not installed.
constexpr HRESULT QV_E_SERVICE_NOT_INSTALLED = static_cast<HRESULT>(0x8004020A);
