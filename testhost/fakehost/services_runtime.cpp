// The runtime's questions, as a headless host answers them: its version, a
// running program (never the IDE) outside the debugger, which thread is the
// main one; and background tasks, which are given a number and never run.
#include <string>
#include <thread>

#include "fakehost/service_entry.h"
#include "fakehost/service_families.h"

namespace fakehost::entries {

double getVersion() {
  ENTER(Service::REALGetRBVersion, "", 0.0);
  return s->version;
}

Boolean inRuntime() {
  ENTER(Service::REALinRuntime, "", 0);
  return 1;  // a running program, never the IDE
}

Boolean inDebugMode() {
  ENTER(Service::REALInDebugMode, "", 0);
  return 0;
}

Boolean isMainThread() {
  ENTER(Service::IsXojoMainThread, "", 0);
  return std::this_thread::get_id() == s->mainThread ? 1 : 0;
}

// The host's own cooperative threads: this host runs none.
Boolean isHostThread() {
  ENTER(Service::IsXojoThread, "", 0);
  return 0;
}

void yieldToHost() { ENTER(Service::REALYieldToRB, "", ); }

uint32_t systemTextEncoding() {
  ENTER(Service::REALGetSystemTextEncoding, "", 0);
  return enc::kUTF8;
}

// Background tasks are given a number and never run.
int32_t registerBackgroundTask(void* proc, uint32_t period, void*) {
  ENTER(Service::PluginRegisterBackgroundTask,
        std::string(proc ? "proc" : "nil") + " period=" + std::to_string(period), 0);
  return ++s->backgroundTasks;
}

void unregisterBackgroundTask(int32_t id) {
  ENTER(Service::PluginUnregisterBackgroundTask, std::to_string(id), );
}

void markSocketUsage() { ENTER(Service::PluginMarkSocketUsage, "", ); }

}  // namespace fakehost::entries
