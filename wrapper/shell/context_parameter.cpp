// The process-wide context record, created empty on first use. Main thread.
#include "wrapper/shell/context_parameter.h"

ContextParameter& ContextParameter::Instance() {
    static ContextParameter c;
    return c;
}
