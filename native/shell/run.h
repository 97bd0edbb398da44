#pragma once

namespace lumivane::shell {

// Starts the application and runs it until its window closes; never returns.
[[noreturn]] void run(int argc, char** argv);

} // namespace lumivane::shell
