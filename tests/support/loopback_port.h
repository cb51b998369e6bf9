// A port of 127.0.0.1 on which nothing listens: bound once by the kernel's choice, then closed, so a
// request to it is refused at once. Any thread.
#pragma once

namespace tandrel::test {

// 0 when no socket could be had.
int unusedLoopbackPort();

}  // namespace tandrel::test
