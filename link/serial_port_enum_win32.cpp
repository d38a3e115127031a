/*
 * Lists the serial ports of a Windows machine by merging three sources into parallel lists, where
 * entry i of each list describes the same port. EnumSerialPorts drives it: WmiPorts fills the
 * lists first, SerialDeviceMap and FtdiDevices then read the registry, and AddRegistryPorts
 * appends the ports that WMI did not report. Text stays UTF-16 until the end, when Utf8List
 * converts the lists the caller asked for. A failed COM or WMI setup step and a registry value of
 * the wrong type throw, while a missing registry key just contributes nothing.
 */
#include "link/serial_port_enum_win32.h"

#include "common/exception.h"
#include "common/wide_text_win32.h"
#include "link/serial_port_enum.h"

#include <cstdio>
#include <memory>
#include <objbase.h>
#include <oleauto.h>
#include <optional>
#include <string>
#include <vector>
#include <wbemcli.h>
#include <windows.h>

// Three sources, read in this order: WMI's Win32_SerialPort objects; the registry's serial device map
// (SERIALCOMM), for ports that WMI did not report; the FTDI driver's device keys, whose friendly names
// describe those extra ports.

namespace {

// Drops the one reference that the smart pointer holds. unique_ptr skips its deleter for null, so
// no null check is needed here or in the two deleters below.
struct SReleaseCom {
    void operator()(IUnknown* object) const noexcept { object->Release(); }
};
template <typename T>
using CComPointer = std::unique_ptr<T, SReleaseCom>;

struct SFreeString {
    void operator()(BSTR text) const noexcept { ::SysFreeString(text); }
};
using CComString = std::unique_ptr<OLECHAR, SFreeString>;

// HKEY is a pointer to HKEY__, so a unique_ptr over HKEY__ stores exactly an HKEY.
struct SCloseKey {
    void operator()(HKEY key) const noexcept { ::RegCloseKey(key); }
};
using CRegistryKey = std::unique_ptr<HKEY__, SCloseKey>;

// A VARIANT that is cleared when it goes.
class CVariant {
public:
    // VariantClear in the destructor reads the type tag, so the tag must be valid even when no
    // call ever stores a value.
    CVariant() { ::VariantInit(&value_); }
    ~CVariant() { ::VariantClear(&value_); }
    // A bitwise copy would share the BSTR or interface inside, and both destructors would then
    // free it.
    CVariant(const CVariant&) = delete;
    CVariant& operator=(const CVariant&) = delete;

    // Where a call stores a value; it must be empty (as a new or cleared one is).
    VARIANT* Out() noexcept { return &value_; }
    VARIANT& Value() noexcept { return value_; }

private:
    VARIANT value_;
};

// COM for this thread while the WMI pass runs.
class CComSession {
public:
    // Does not initialize COM itself: WmiPorts calls CoInitialize first and creates the session
    // only on success, because a failed call must not be balanced by CoUninitialize.
    CComSession() = default;
    ~CComSession() { ::CoUninitialize(); }
    CComSession(const CComSession&) = delete;
    CComSession& operator=(const CComSession&) = delete;
};

// HRESULT is signed, so it is cast to print as eight hex digits: access denied becomes "80070005".
// The buffer holds those eight and the terminator.
[[noreturn]] void ThrowComFailure(const char* prefix, HRESULT result) {
    char code[9] = {};
    std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(result));
    throw CException(std::string(prefix) + code);
}

// Compares without regard to letter case, so "com3" matches "COM3". The lengths are passed along
// because a view need not end in a terminator.
bool SameName(std::wstring_view left, std::wstring_view right) {
    return ::CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                  static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

// Returns the first match. The index is valid in the parallel description and device id lists too,
// which AddRegistryPorts relies on.
std::optional<std::size_t> IndexOf(const std::vector<std::wstring>& list, std::wstring_view name) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (SameName(list[i], name)) {
            return i;
        }
    }
    return std::nullopt;
}

// The text of a property of a WMI object; nullopt when it cannot be read.
std::optional<std::wstring> ReadProperty(IWbemClassObject& object, const wchar_t* name) {
    CVariant value;
    // Only a failed Get gives nullopt. The difference matters for the port's name: AddWmiPort
    // leaves a port out on nullopt but not on empty text.
    if (FAILED(object.Get(name, 0, value.Out(), nullptr, nullptr))) {
        return std::nullopt;
    }
    VARIANT& read = value.Value();
    // A null BSTR is a legal empty string, but std::wstring must not be built from a null pointer.
    if (read.vt == VT_BSTR) {
        return read.bstrVal == nullptr ? std::wstring()
                                       : std::wstring(read.bstrVal, ::SysStringLen(read.bstrVal));
    }
    if (read.vt == VT_NULL || read.vt == VT_EMPTY) {
        return std::wstring();
    }
    // Other types, such as numbers, are converted into a second variant, so each variant frees its
    // own content. A value with no text form reads as empty.
    CVariant text;
    if (FAILED(::VariantChangeType(text.Out(), &read, 0, VT_BSTR)) || text.Value().bstrVal == nullptr) {
        return std::wstring();
    }
    return std::wstring(text.Value().bstrVal, ::SysStringLen(text.Value().bstrVal));
}

SSerialPortLists WmiPorts() {
    if (const HRESULT result = ::CoInitialize(nullptr); FAILED(result)) {
        ThrowComFailure("Failed to initialize COM library. Error code = 0x", result);
    }
    // Declared before every COM pointer below, so it is destroyed after them: each Release runs
    // while COM is still initialized, also when a later step throws.
    const CComSession session;
    // Security can be set once per process; a process that set it already keeps its own.
    if (const HRESULT result =
            ::CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                   RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
        FAILED(result) && result != RPC_E_TOO_LATE) {
        ThrowComFailure("Failed to initialize COM security. Error code = 0x", result);
    }
    IWbemLocator* rawLocator = nullptr;
    if (const HRESULT result = ::CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER,
                                                  IID_IWbemLocator, reinterpret_cast<void**>(&rawLocator));
        FAILED(result)) {
        ThrowComFailure("Failed to create IWbemLocator object. Error code = 0x", result);
    }
    // The raw pointer exists only because the call needs an out parameter. Ownership passes here
    // at once, so a throw further down still releases the object.
    const CComPointer<IWbemLocator> locator(rawLocator);

    const CComString space(::SysAllocString(L"\\\\.\\root\\CIMV2"));
    IWbemServices* rawServices = nullptr;
    if (const HRESULT result =
            locator->ConnectServer(space.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &rawServices);
        FAILED(result)) {
        ThrowComFailure("Could not connect to WMI. Error code = 0x", result);
    }
    const CComPointer<IWbemServices> services(rawServices);
    // Sets how calls through this proxy authenticate and lets WMI impersonate the caller. It has
    // to precede ExecQuery, which goes through the same proxy.
    if (const HRESULT result =
            ::CoSetProxyBlanket(services.get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
        FAILED(result)) {
        ThrowComFailure("Could not set proxy blanket. Error code = 0x", result);
    }

    const CComString language(::SysAllocString(L"WQL"));
    const CComString query(::SysAllocString(L"SELECT * FROM Win32_SerialPort"));
    IEnumWbemClassObject* rawObjects = nullptr;
    // With these flags the call returns before the results are ready and the objects can be walked
    // only once, so an error of the query itself may first show up in Next.
    if (const HRESULT result =
            services->ExecQuery(language.get(), query.get(),
                                WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &rawObjects);
        FAILED(result)) {
        ThrowComFailure("ExecQuery failed. Error code = 0x", result);
    }
    const CComPointer<IEnumWbemClassObject> objects(rawObjects);

    SSerialPortLists ports;
    for (;;) {
        IWbemClassObject* rawObject = nullptr;
        ULONG returned = 0;
        // Waits without limit for one object. The end of the results is a success code with
        // returned at 0, so FAILED alone would not end the loop. A failure here also ends it and
        // keeps the ports gathered so far.
        const HRESULT result = objects->Next(static_cast<LONG>(WBEM_INFINITE), 1, &rawObject, &returned);
        if (FAILED(result) || returned == 0 || rawObject == nullptr) {
            break;
        }
        const CComPointer<IWbemClassObject> object(rawObject);
        auto name = ReadProperty(*object, L"DeviceID");
        auto description = ReadProperty(*object, L"Description");
        auto deviceId = ReadProperty(*object, L"PNPDeviceID");
        AddWmiPort(ports, std::move(name), std::move(description), std::move(deviceId));
    }
    return ports;
}

// Opens a key of the local machine for reading; nothing when it cannot be opened.
CRegistryKey OpenMachineKey(const std::wstring& path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return nullptr;
    }
    return CRegistryKey(key);
}

// The text of registry data as it was read: up to its first terminator, if it has one.
std::wstring TextOf(const std::vector<wchar_t>& data, DWORD bytes) {
    // The size is in bytes and may or may not count a terminator: "COM3" stored with one is 10
    // bytes, thus 5 characters, cut to 4 below. The buffer must hold at least that many bytes.
    std::wstring text(data.data(), bytes / sizeof(wchar_t));
    if (const std::size_t end = text.find(L'\0'); end != std::wstring::npos) {
        text.resize(end);
    }
    return text;
}

// Ends the whole enumeration, unlike a missing key or value, which its callers treat as empty.
[[noreturn]] void ThrowNotText(std::wstring_view valueName) {
    throw CException("Invalid data type for '" + Utf8FromWide(valueName) + "'");
}

// The port names of the serial device map, in the registry's order.
std::vector<std::wstring> SerialDeviceMap() {
    std::vector<std::wstring> names;
    const CRegistryKey key = OpenMachineKey(L"HARDWARE\\DEVICEMAP\\SERIALCOMM");
    if (!key) {
        return names;
    }
    DWORD longestName = 0;
    DWORD longestData = 0;
    if (::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           &longestName, &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
        return names;
    }
    // The longest name is reported in characters without its terminator, hence the extra one. The
    // longest data is in bytes, so it is halved, and the extra element covers an odd byte.
    std::vector<wchar_t> valueName(longestName + 1);
    std::vector<wchar_t> data(longestData / sizeof(wchar_t) + 1);
    for (DWORD index = 0;; ++index) {
        // Both sizes go in as capacity and come back as the length used, so they must be reset for
        // every value. Otherwise a short entry would shrink the room for the next.
        auto nameLength = static_cast<DWORD>(valueName.size());
        auto dataSize = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        DWORD type = 0;
        const LSTATUS status = ::RegEnumValueW(key.get(), index, valueName.data(), &nameLength, nullptr,
                                               &type, reinterpret_cast<BYTE*>(data.data()), &dataSize);
        // Running out of values is the normal end; any other error also stops here and keeps the
        // names read so far.
        if (status != ERROR_SUCCESS) {
            break;
        }
        if (type != REG_SZ && type != REG_EXPAND_SZ) {
            ThrowNotText(std::wstring_view(valueName.data(), nameLength));
        }
        names.push_back(TextOf(data, dataSize));
    }
    return names;
}

// A text value of a key; empty when the value is missing.
std::wstring ReadText(HKEY key, const wchar_t* valueName) {
    DWORD type = 0;
    DWORD size = 0;
    // The first call passes no buffer and asks just for type and size. The type is checked before
    // anything is allocated.
    if (::RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return {};
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        ThrowNotText(valueName);
    }
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1);
    size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    // The value can change between the two calls. If it no longer fits or has gone, it reads as
    // empty.
    if (::RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS) {
        return {};
    }
    return TextOf(data, size);
}

// The FTDI driver's device instances that have a "0000" key, with its friendly name.
std::vector<SFtdiDevice> FtdiDevices() {
    std::vector<SFtdiDevice> devices;
    const std::wstring root = L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";
    const CRegistryKey key = OpenMachineKey(root);
    if (!key) {
        return devices;
    }
    std::vector<std::wstring> instances;
    // A registry key name has at most 255 characters, so 256 leaves room for the terminator.
    std::vector<wchar_t> name(256);
    for (DWORD index = 0;; ++index) {
        auto length = static_cast<DWORD>(name.size());
        if (::RegEnumKeyExW(key.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        instances.emplace_back(name.data(), length);
    }
    for (const std::wstring& instance : instances) {
        // An instance without this subkey is skipped. The instance's key name is kept because it
        // becomes the port's device id in AddRegistryPorts.
        if (const CRegistryKey device = OpenMachineKey(root + L"\\" + instance + L"\\0000")) {
            devices.push_back({instance, ReadText(device.get(), L"FriendlyName")});
        }
    }
    return devices;
}

std::vector<std::string> Utf8List(const std::vector<std::wstring>& list) {
    std::vector<std::string> result;
    result.reserve(list.size());
    for (const std::wstring& text : list) {
        result.push_back(Utf8FromWide(text));
    }
    return result;
}

} // namespace

void AddWmiPort(SSerialPortLists& ports, std::optional<std::wstring> name,
                std::optional<std::wstring> description, std::optional<std::wstring> deviceId) {
    // Entry i of each list must stay the same port's: a port without a name cannot be opened and is left
    // out, a missing description or device id reads as empty.
    if (!name) {
        return;
    }
    ports.names.push_back(std::move(*name));
    ports.descriptions.push_back(std::move(description).value_or(std::wstring()));
    ports.deviceIds.push_back(std::move(deviceId).value_or(std::wstring()));
}

// Splits a text such as "USB Serial Port (COM3)" at its first parenthesis. That one is at index
// 16, so position is 17: the description is the first 15 characters, without the blank, and the
// port name is the 4 characters from 17, without the closing parenthesis.
SFriendlyName ParseFriendlyName(std::wstring_view friendlyName) {
    const std::size_t parenthesis = friendlyName.find(L'(');
    // The position counted from 1, 0 when there is none.
    const std::size_t position = parenthesis == std::wstring_view::npos ? 0 : parenthesis + 1;
    SFriendlyName parsed;
    // Below 3 there is no text before the blank, and for 0 or 1 the unsigned subtraction would
    // wrap around.
    if (position >= 3) {
        parsed.description = std::wstring(friendlyName.substr(0, position - 2));
    }
    // Keeps substr within the text and the length from wrapping: a text that ends in its "("
    // yields an empty port name.
    if (friendlyName.size() > position) {
        parsed.portName = std::wstring(friendlyName.substr(position, friendlyName.size() - position - 1));
    }
    return parsed;
}

// With COM1 known, a map of COM1 and COM3, and an FTDI device named "USB Serial Port (COM3)", only
// COM3 is added, described as "USB Serial Port" with the device's instance as its id.
void AddRegistryPorts(SSerialPortLists& known, const std::vector<std::wstring>& serialDeviceMap,
                      const std::vector<SFtdiDevice>& ftdiDevices) {
    // Collected apart from the known ports, so that the FTDI texts can fill in only the extras and
    // never replace what WMI reported.
    SSerialPortLists extras;
    for (const std::wstring& name : serialDeviceMap) {
        // Only the known ports are consulted: a name that the map lists twice is added twice.
        if (!IndexOf(known.names, name)) {
            extras.names.push_back(name);
        }
    }
    // Gives every extra an empty description and id, which keeps the lists the same length and
    // stays in place for ports that no FTDI device claims.
    extras.descriptions.resize(extras.names.size());
    extras.deviceIds.resize(extras.names.size());
    for (const SFtdiDevice& device : ftdiDevices) {
        const SFriendlyName parsed = ParseFriendlyName(device.friendlyName);
        // A later device that claims the same port overwrites the earlier one.
        if (const auto index = IndexOf(extras.names, parsed.portName)) {
            extras.descriptions[*index] = parsed.description;
            extras.deviceIds[*index] = device.instance;
        }
    }
    known.names.insert(known.names.end(), extras.names.begin(), extras.names.end());
    known.descriptions.insert(known.descriptions.end(), extras.descriptions.begin(),
                              extras.descriptions.end());
    known.deviceIds.insert(known.deviceIds.end(), extras.deviceIds.begin(), extras.deviceIds.end());
}

void EnumSerialPorts(std::vector<std::string>* names, std::vector<std::string>* descriptions,
                     std::vector<std::string>* deviceIds) {
    // With nothing to fill, neither COM nor the registry is touched.
    if (names == nullptr && descriptions == nullptr && deviceIds == nullptr) {
        return;
    }
    SSerialPortLists ports = WmiPorts();
    const std::vector<std::wstring> serialDeviceMap = SerialDeviceMap();
    AddRegistryPorts(ports, serialDeviceMap, FtdiDevices());
    // Assignment starts after the last source was read, so an exception while reading leaves the
    // caller's lists as they were.
    if (names != nullptr) {
        *names = Utf8List(ports.names);
    }
    if (descriptions != nullptr) {
        *descriptions = Utf8List(ports.descriptions);
    }
    if (deviceIds != nullptr) {
        *deviceIds = Utf8List(ports.deviceIds);
    }
}
