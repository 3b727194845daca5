/*
 * An OLE drop target that accepts only CF_HDROP file lists. DragEnter records whether the data
 * offers one, and DragOver repeats that answer as a copy or no effect. Drop reads the paths
 * through dropped_files and hands a non-empty list to the callback. The reference count starts at
 * 1, and Release only decrements it and never deletes the object.
 */
#include "app/file_drop_target.h"

#include <shellapi.h>

#include "app/win32_handles.h"

namespace qw::app {
namespace {

FORMATETC file_list_format() { return FORMATETC{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }

}  // namespace

std::vector<std::filesystem::path> dropped_files(IDataObject* data) {
  std::vector<std::filesystem::path> files;
  FORMATETC format = file_list_format();
  STGMEDIUM medium{};
  // A null or refusing data object gives an empty list, which Drop treats as nothing dropped.
  if (data == nullptr || FAILED(data->GetData(&format, &medium))) return files;
  const MediumScope medium_release(&medium);
  if (auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
    const GlobalLockScope unlock(medium.hGlobal);
    // Index 0xFFFFFFFF asks for the number of files rather than a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      const UINT length = DragQueryFileW(drop, i, nullptr, 0);
      // The length query excludes the terminator, so the buffer gets one extra character, and the
      // resize then drops it again.
      std::wstring name(length + 1, L'\0');
      DragQueryFileW(drop, i, name.data(), length + 1);
      name.resize(length);
      files.emplace_back(name);
    }
  }
  return files;
}

HRESULT FileDropTarget::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDropTarget) {
    *object = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG FileDropTarget::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
ULONG FileDropTarget::Release() { return static_cast<ULONG>(InterlockedDecrement(&references_)); }

HRESULT FileDropTarget::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  FORMATETC format = file_list_format();
  // Remembered for DragOver, which receives no data object of its own to test.
  carries_files_ = data != nullptr && data->QueryGetData(&format) == S_OK;
  *effect = carries_files_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  return S_OK;
}

HRESULT FileDropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
  *effect = carries_files_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
  return S_OK;
}

HRESULT FileDropTarget::DragLeave() {
  carries_files_ = false;
  return S_OK;
}

HRESULT FileDropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  carries_files_ = false;
  *effect = DROPEFFECT_NONE;
  // No exception may unwind into the system's drag-and-drop code that called us (memory ran out).
  try {
    const auto files = dropped_files(data);
    // An empty list leaves the effect at none, so the source does not count the drop as a copy.
    if (files.empty()) return S_OK;
    *effect = DROPEFFECT_COPY;
    on_drop_(files);
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace qw::app
