/*
 * The COM apartment of a host's thread, as the C hosts under wine look at it: what a host that
 * enters the multithreaded apartment (as audio and WinRT code does) would get.
 */
#ifndef VISTREL_TESTS_WINDOWS_HOST_APARTMENT_H
#define VISTREL_TESTS_WINDOWS_HOST_APARTMENT_H

#include <stdio.h>
#include <windows.h>

/* CoInitializeEx(MTA) on the calling thread, any initialisation it made given back: S_OK when the
 * thread has no COM, S_FALSE when it is multithreaded already, RPC_E_CHANGED_MODE when it is
 * apartment-threaded. */
static HRESULT enterMultithreaded(void) {
  const HRESULT result = CoInitializeEx(NULL, COINIT_MULTITHREADED);
  if (SUCCEEDED(result)) CoUninitialize();
  return result;
}

/* Whether the calling thread has no COM at all; `line` says so, with the result. */
static int hasNoApartment(const char* thread, char* line, size_t size) {
  const HRESULT result = enterMultithreaded();
  snprintf(line, size, "%s enters the multithreaded apartment (0x%08lx)", thread,
           (unsigned long)result);
  return result == S_OK;
}

#endif
