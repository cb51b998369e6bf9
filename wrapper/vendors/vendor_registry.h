// VendorRegistry: vendor name -> factory of its adapter.
//
// The orchestrator creates adapters only through here. RegisterBuiltInVendors() (called by the
// entry point) registers the adapters this build has ("agora", "qxrtc"); tests register recording
// adapters. Names are compared
// exactly and case-sensitively. Main thread only.
#pragma once

#include <QString>
#include <functional>
#include <map>

class ILineManufacturerImpl;

class VendorRegistry {
public:
    using Factory = std::function<ILineManufacturerImpl*()>;

    static VendorRegistry& Instance();

    void Register(const QString& name, Factory factory);
    void Unregister(const QString& name);
    // A new adapter for `name`, owned by the caller; null for a name without a factory.
    ILineManufacturerImpl* Create(const QString& name) const;

private:
    std::map<QString, Factory> m_factories;
};

// Registers every vendor adapter built into the program; safe to call more than once.
void RegisterBuiltInVendors();
