// The process-wide ContextParameter record; created empty on first use, kept until exit.
#include "wrapper/shell/context_parameter.h"

ContextParameter& ContextParameter::Instance() {
    static ContextParameter instance;
    return instance;
}
