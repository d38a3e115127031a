#pragma once

// winsock_win32.h brings <winsock2.h>, which must come before <iphlpapi.h> includes <windows.h>.
#include "common/winsock_win32.h"
#include "discovery/network_adapters.h"

#include <functional>
#include <iphlpapi.h>
#include <string>
#include <string_view>
#include <vector>

// The IP Helper call that lists the adapters, GetAdaptersInfo in the program; tests give their own.
// Fills the buffer of *size bytes and returns 0 (NO_ERROR), or returns an error and may leave the size
// it needs in *size.
using AdaptersInfoCall = std::function<ULONG(IP_ADAPTER_INFO* buffer, ULONG* size)>;

// Calls getAdaptersInfo with a buffer of one record and, whatever that first call returned, once more with
// a buffer of the size it left. Turns the list of the second call into one record per adapter, in its
// order. Throws CException "Getting adaptor information failed." when the second call fails, also when
// there is no adapter at all.
std::vector<TInterfaceRecord> ReadAdaptersInfo(const AdaptersInfoCall& getAdaptersInfo);

// One record per entry of a GetAdaptersInfo list, in its order: the description (taken as text of the
// system's ANSI code page) as the name, Ethernet for type 6, wireless for type 71, and the first
// address of the entry with its mask. The address text "0.0.0.0" gives the address 0; a text that is no
// dotted address gives none.
std::vector<TInterfaceRecord> InterfaceRecordsFrom(const IP_ADAPTER_INFO* first);

// Text in the system's ANSI code page as UTF-8.
std::string AnsiToUtf8(std::string_view text);
