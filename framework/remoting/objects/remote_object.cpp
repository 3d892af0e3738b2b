/*
 * Builds object addresses from two given texts, or from a hosted object's identity, whose own
 * location is then replaced by "local".
 */
#include "remoting/objects/remote_object.h"

#include "remoting/objects/idl_object_properties.h"

CQVRemoteObject::CQVRemoteObject(LPCWSTR objectName, LPCWSTR location)
    : m_objectName(objectName), m_location(location) {}

CQVRemoteObject::CQVRemoteObject(const CQVIDLObjectProperties& identity)
    : m_objectName(identity.m_objectName), m_location(u"local"), m_interop(identity.m_interop) {}

CQVRemoteObject::~CQVRemoteObject() = default;
