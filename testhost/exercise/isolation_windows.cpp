// The supervisor's child on Windows: plugin-host started again with the
// shared memory's handle, in a job object that ends with the supervisor.
#ifdef _WIN32

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/process.h"
#include "exercise/isolation_channel.h"

namespace testhost::isolation {
namespace {

HANDLE g_map = nullptr;

// A job whose processes end when its last handle closes: when the
// supervisor ends, however it ends, the child and all it started end too.
HANDLE NewJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
  limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limit, sizeof limit);
  return job;
}

// Ends the child and whatever it started.
void EndAll(HANDLE job, HANDLE process) {
  if (!job || !TerminateJobObject(job, 1)) TerminateProcess(process, 1);
  WaitForSingleObject(process, INFINITE);
}

}  // namespace

Channel* MapChannel() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  g_map = CreateFileMappingW(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, sizeof(Channel),
                             nullptr);
  if (!g_map) return nullptr;
  return static_cast<Channel*>(MapViewOfFile(g_map, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Channel)));
}

Channel* AttachChannel(const std::string& handle) {
  auto map = reinterpret_cast<HANDLE>(std::strtoull(handle.c_str(), nullptr, 10));
  auto* c = static_cast<Channel*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Channel)));
  return c && c->magic == kMagic ? c : nullptr;
}

ChildEnd RunOneChild(Channel* c, double limit) {
  std::wstring command = GetCommandLineW();
  command += L" --channel=" + std::to_wstring(reinterpret_cast<uintptr_t>(g_map));
  for (HANDLE h : {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                   GetStdHandle(STD_ERROR_HANDLE)})
    if (h && h != INVALID_HANDLE_VALUE)
      SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  HANDLE job = NewJob();
  if (!StartWindowsProcess(nullptr, command, CREATE_SUSPENDED, &si, &pi)) {
    if (job) CloseHandle(job);
    return {Started::Failed, EndedBySignal("no child process", false)};
  }
  if (job && !AssignProcessToJobObject(job, pi.hProcess)) {
    CloseHandle(job);
    job = nullptr;
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  const bool ended = Watch(
      c, limit, [&] { return WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0; },
      [&] { EndAll(job, pi.hProcess); });
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  if (job) {
    TerminateJobObject(job, 1);  // what it left running
    CloseHandle(job);
  }
  CloseHandle(pi.hProcess);
  if (!ended) return {Started::Ended, TimedOut(limit)};
  // An exception status (0xC0000005 and the like) is a child that ended
  // unhandled: a fault, without the guard's account of it.
  if (code >= 0xC0000000u) {
    char name[32];
    std::snprintf(name, sizeof name, "status 0x%lX", static_cast<unsigned long>(code));
    return {Started::Ended, EndedBySignal(name, true)};
  }
  return {Started::Ended, EndedWithStatus(static_cast<int>(code))};
}

}  // namespace testhost::isolation

#endif
