// The DLL's COM entry points: the class factory of the three cameras, their registration in the
// video input device category through IFilterMapper2, and the report the host reads.
#include <cstring>
#include <string>

#include <olectl.h>

#include "virtual_camera/camera_filter.h"

namespace vistrel::virtual_camera {

namespace {

HMODULE module = nullptr;
std::atomic<LONG> alive{0};
std::atomic<LONG> serverLocks{0};
VirtualCameraReport reports[VIRTUAL_CAMERA_KINDS];

const wchar_t* const kNames[VIRTUAL_CAMERA_KINDS] = {
    VIRTUAL_CAMERA_NAME_YUY2, VIRTUAL_CAMERA_NAME_RGB24, VIRTUAL_CAMERA_NAME_LOST};
// Instance keys sort in this order, which is the order the device enumerator lists them in.
const wchar_t* const kInstances[VIRTUAL_CAMERA_KINDS] = {
    L"vistrel virtual camera 1", L"vistrel virtual camera 2", L"vistrel virtual camera 3"};

int kindOf(REFCLSID id) {
  for (int kind = 0; kind < VIRTUAL_CAMERA_KINDS; ++kind) {
    if (IsEqualCLSID(id, classIdOf(kind))) return kind;
  }
  return -1;
}

class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(int kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Static objects: their references keep the server, not themselves, alive.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++serverLocks; }
  ULONG STDMETHODCALLTYPE Release() override { return --serverLocks; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* filter = new CameraFilter(kind_);
    const HRESULT result = filter->QueryInterface(iid, object);
    filter->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      ++serverLocks;
    } else {
      --serverLocks;
    }
    return S_OK;
  }

 private:
  const int kind_;
};

ClassFactory factories[VIRTUAL_CAMERA_KINDS] = {ClassFactory(0), ClassFactory(1), ClassFactory(2)};

std::wstring clsidText(REFCLSID id) {
  wchar_t text[40];
  StringFromGUID2(id, text, 40);
  return text;
}

bool setValue(HKEY key, const wchar_t* name, const std::wstring& value) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// HKCR\CLSID\{id} with the server's path, so that CoCreateInstance finds this DLL.
HRESULT registerServer(int kind, const std::wstring& path) {
  const std::wstring key = L"CLSID\\" + clsidText(classIdOf(kind));
  HKEY classKey = nullptr;
  HKEY serverKey = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &classKey,
                      nullptr) != ERROR_SUCCESS) {
    return SELFREG_E_CLASS;
  }
  bool written = setValue(classKey, nullptr, kNames[kind]) &&
                 RegCreateKeyExW(classKey, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr,
                                 &serverKey, nullptr) == ERROR_SUCCESS;
  if (written) {
    written = setValue(serverKey, nullptr, path) && setValue(serverKey, L"ThreadingModel", L"Both");
    RegCloseKey(serverKey);
  }
  RegCloseKey(classKey);
  return written ? S_OK : SELFREG_E_CLASS;
}

HRESULT registerFilters(bool add) {
  IFilterMapper2* mapper = nullptr;
  HRESULT result = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IFilterMapper2, reinterpret_cast<void**>(&mapper));
  if (FAILED(result)) return result;
  const REGPINTYPES video = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};
  REGFILTERPINS2 pin{};
  pin.dwFlags = REG_PINFLAG_B_OUTPUT;
  pin.cInstances = 1;
  pin.nMediaTypes = 1;
  pin.lpMediaType = &video;
  pin.clsPinCategory = &PIN_CATEGORY_CAPTURE;
  REGFILTER2 filter{};
  filter.dwVersion = 2;
  filter.dwMerit = MERIT_DO_NOT_USE;
  filter.cPins2 = 1;
  filter.rgPins2 = &pin;
  for (int kind = 0; kind < VIRTUAL_CAMERA_KINDS && SUCCEEDED(result); ++kind) {
    if (add) {
      result = mapper->RegisterFilter(classIdOf(kind), kNames[kind], nullptr,
                                      &CLSID_VideoInputDeviceCategory, kInstances[kind], &filter);
    } else {
      mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, kInstances[kind], classIdOf(kind));
    }
  }
  mapper->Release();
  return result;
}

}  // namespace

const CLSID& classIdOf(int kind) {
  static const CLSID ids[VIRTUAL_CAMERA_KINDS] = {
      VIRTUAL_CAMERA_CLSID_INIT(0), VIRTUAL_CAMERA_CLSID_INIT(1), VIRTUAL_CAMERA_CLSID_INIT(2)};
  return ids[kind];
}

void objectCreated(int kind) {
  ++alive;
  updateReport(kind, [](VirtualCameraReport& report) { ++report.objectsAlive; });
}

void objectDestroyed(int kind) {
  --alive;
  updateReport(kind, [](VirtualCameraReport& report) { --report.objectsAlive; });
}

LONG objectsAlive() {
  return alive.load();
}

std::mutex& reportMutex() {
  static std::mutex mutex;
  return mutex;
}

VirtualCameraReport& reportStorage(int kind) {
  return reports[kind];
}

VirtualCameraReport reportOf(int kind) {
  std::lock_guard<std::mutex> lock(reportMutex());
  return reports[kind];
}

}  // namespace vistrel::virtual_camera

using namespace vistrel::virtual_camera;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    module = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID id, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  const int kind = kindOf(id);
  if (kind < 0) return CLASS_E_CLASSNOTAVAILABLE;
  return factories[kind].QueryInterface(iid, object);
}

HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return objectsAlive() == 0 && serverLocks.load() == 0 ? S_OK : S_FALSE;
}

HRESULT STDAPICALLTYPE DllRegisterServer() {
  wchar_t path[MAX_PATH];
  if (GetModuleFileNameW(module, path, MAX_PATH) == 0) return SELFREG_E_CLASS;
  for (int kind = 0; kind < VIRTUAL_CAMERA_KINDS; ++kind) {
    const HRESULT result = registerServer(kind, path);
    if (FAILED(result)) return result;
  }
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const HRESULT result = registerFilters(true);
  if (SUCCEEDED(initialised)) CoUninitialize();
  return result;
}

HRESULT STDAPICALLTYPE DllUnregisterServer() {
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  registerFilters(false);
  if (SUCCEEDED(initialised)) CoUninitialize();
  for (int kind = 0; kind < VIRTUAL_CAMERA_KINDS; ++kind) {
    const std::wstring key = L"CLSID\\" + clsidText(classIdOf(kind));
    RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
  }
  return S_OK;
}

BOOL WINAPI VirtualCameraGetReport(int kind, struct VirtualCameraReport* report) {
  if (kind < 0 || kind >= VIRTUAL_CAMERA_KINDS || report == nullptr) return FALSE;
  *report = reportOf(kind);
  return TRUE;
}

}  // extern "C"
