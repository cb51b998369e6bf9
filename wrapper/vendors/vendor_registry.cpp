// The vendor registry: a name -> factory map owned by the main thread.
#include "wrapper/vendors/vendor_registry.h"

VendorRegistry& VendorRegistry::Instance() {
    static VendorRegistry registry;
    return registry;
}

void VendorRegistry::Register(const QString& name, Factory factory) {
    m_factories[name] = std::move(factory);
}

void VendorRegistry::Unregister(const QString& name) { m_factories.erase(name); }

ILineManufacturerImpl* VendorRegistry::Create(const QString& name) const {
    auto it = m_factories.find(name);
    return it == m_factories.end() ? nullptr : it->second();
}
