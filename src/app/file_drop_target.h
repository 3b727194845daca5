// 拖放对象1: the OLE drop target that takes files dropped anywhere on the main window.
#pragma once

#include <windows.h>
#include <oleidl.h>

#include <filesystem>
#include <functional>
#include <vector>

namespace qw::app {

class FileDropTarget final : public IDropTarget {
 public:
  using FilesDropped = std::function<void(const std::vector<std::filesystem::path>&)>;
  explicit FileDropTarget(FilesDropped on_drop) : on_drop_(std::move(on_drop)) {}
  FileDropTarget(const FileDropTarget&) = delete;
  FileDropTarget& operator=(const FileDropTarget&) = delete;

  // IUnknown. The window that registers the target owns it; OLE's references only keep it alive
  // while a drag is over the window, which ends before the window revokes the registration.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IDropTarget
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

 private:
  FilesDropped on_drop_;
  LONG references_ = 1;
  bool carries_files_ = false;
};

// The files of a CF_HDROP data object, in the order the source gave them.
std::vector<std::filesystem::path> dropped_files(IDataObject* data);

}  // namespace qw::app
