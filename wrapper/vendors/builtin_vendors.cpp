// The vendor adapters built into tandrel32. A vendor whose adapter is not listed here is unknown
// to the orchestrator, which then ends the join with "lineManufacturerImpl nullptr".
#include "wrapper/vendors/agora_wrapper_impl.h"
#include "wrapper/vendors/qxrtc_wrapper_impl.h"
#include "wrapper/vendors/vendor_registry.h"

void RegisterBuiltInVendors() {
    VendorRegistry::Instance().Register("agora", [] { return new AgoraWrapperImpl(); });
    VendorRegistry::Instance().Register("qxrtc", [] { return new QxrtcWrapperImpl(); });
}
