// Device enumeration: the system device enumerator, its monikers and their property bags.
#include <string>

#include "camera/directshow/directshow_objects.h"

namespace vistrel::camera {

HResult DirectShowPropertyBag::readFriendlyName(std::u16string& name) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  const HRESULT result = bag_->Read(L"FriendlyName", &value, nullptr);
  if (result != S_OK || value.vt != VT_BSTR) {
    VariantClear(&value);
    return result == S_OK ? E_FAIL : result;
  }
  // wchar_t is UTF-16 on Windows; the camera converts it to UTF-8 itself, independent of the
  // C runtime's locale (msvcrt has no UTF-8 locale for wcstombs).
  const BSTR text = value.bstrVal;
  name.assign(text, text + (text != nullptr ? SysStringLen(text) : 0));
  VariantClear(&value);  // SysFreeString of the name
  return S_OK;
}

HResult DirectShowMoniker::bindToStorage(std::unique_ptr<PropertyBag>& bag) {
  ComRef<IPropertyBag> native;
  const HRESULT result =
      moniker_->BindToStorage(nullptr, nullptr, IID_IPropertyBag, native.putVoid());
  if (FAILED(result)) return result;
  if (!native) return E_FAIL;
  bag = std::make_unique<DirectShowPropertyBag>(std::move(native));
  return result;
}

HResult DirectShowMoniker::bindToObject(std::unique_ptr<Filter>& captureFilter) {
  ComRef<IBaseFilter> native;
  const HRESULT result =
      moniker_->BindToObject(nullptr, nullptr, IID_IBaseFilter, native.putVoid());
  if (FAILED(result)) return result;
  if (!native) return E_FAIL;
  captureFilter = std::make_unique<DirectShowFilter>(std::move(native));
  return result;
}

HResult DirectShowMonikerEnumerator::reset() {
  return monikers_->Reset();
}

HResult DirectShowMonikerEnumerator::skip(std::uint32_t count) {
  return monikers_->Skip(count);
}

HResult DirectShowMonikerEnumerator::next(std::unique_ptr<Moniker>& moniker) {
  moniker.reset();
  ComRef<IMoniker> native;
  const HRESULT result = monikers_->Next(1, native.put(), nullptr);
  if (result != S_OK) return FAILED(result) ? result : S_FALSE;
  if (!native) return E_FAIL;
  moniker = std::make_unique<DirectShowMoniker>(std::move(native));
  return S_OK;
}

HResult DirectShowDeviceEnumerator::createVideoInputEnumerator(
    std::unique_ptr<MonikerEnumerator>& monikers) {
  monikers.reset();
  ComRef<IEnumMoniker> native;
  const HRESULT result = devices_->CreateClassEnumerator(category_, native.put(), 0);
  // S_FALSE with no enumerator: the category has no device.
  if (result == S_OK && native) {
    monikers = std::make_unique<DirectShowMonikerEnumerator>(std::move(native));
  }
  return result;
}

}  // namespace vistrel::camera
