/*
 * Forwards console output, file access, event reports and the audio output lookup to the one
 * emulated PC, g_pc, so program code can call plain functions without handling the machine object
 * itself.
 */
#include "runtime/machine_calls.h"

#include "platform/dos.h"
#include "platform/pc.h"

namespace quob {

void WriteConsole(std::string_view text) { DosWriteConsole(g_pc, text); }

int OpenFileForReading(std::string_view name) {
  return g_pc.dos.Open(g_pc, name, Dos::Access::kRead);
}

long ReadFile(int handle, void* buffer, std::size_t count) {
  return g_pc.dos.Read(handle, buffer, count);
}

void CloseFile(int handle) { g_pc.dos.Close(handle); }

void ReportEvent(std::string_view text) { g_pc.Event(text); }

AudioOutput* SystemAudioOutput() {
  Host* host = g_pc.AttachedHost();
  return host ? host->Audio() : nullptr;
}

}  // namespace quob
