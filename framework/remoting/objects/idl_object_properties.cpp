/*
 * Names a new object by a GUID; if either call fails, the name stays empty.
 */
#include "remoting/objects/idl_object_properties.h"

#include "win/guid.h"

CQVIDLObjectProperties::CQVIDLObjectProperties() {
    UUID uuid{};
    WCHAR text[49] = {};
    if (UuidCreate(&uuid) == RPC_S_OK && StringFromGUID2(uuid, text, 49) > 0) m_objectName = text;
}
