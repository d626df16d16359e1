/*
 * Passes picture loads and deletions on to functions installed at run time; as long as none is
 * installed, loads give null and deletions do nothing.
 */
#include "ui/CImageLoader.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<HBITMAP (*)(HINSTANCE, UINT)> g_loadResource{nullptr};
std::atomic<HBITMAP (*)(const WCHAR*)> g_loadFile{nullptr};
std::atomic<BOOL (*)(HGDIOBJ)> g_deleteObject{nullptr};

std::mutex g_instanceLock;
CImageLoader* g_instance = nullptr;

}  // namespace

CImageLoader* CImageLoader::GetInstance(HINSTANCE instance) {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  if (g_instance == nullptr) g_instance = new CImageLoader(instance);
  return g_instance;
}

HBITMAP CImageLoader::LoadImageResource(WORD id) {
  // Read once, so the pointer tested is the pointer called even if SetImageFunctions runs in
  // between.
  auto load = g_loadResource.load();
  return load != nullptr ? load(m_instance, id) : nullptr;
}

HBITMAP CImageLoader::LoadImageFile(CeString path) {
  // No file named: no picture (a text ad has no picture file).
  if (path.IsEmpty()) return nullptr;
  auto load = g_loadFile.load();
  return load != nullptr ? load(path) : nullptr;
}

void CImageLoader::DeleteImage(HBITMAP image) {
  auto release = g_deleteObject.load();
  if (image != nullptr && release != nullptr) release(image);
}

void CImageLoader::SetImageFunctions(const ImageFunctions& functions) {
  // The pointers are replaced one by one, not in a single step; a null switches off that one
  // operation.
  g_loadResource = functions.loadResource;
  g_loadFile = functions.loadFile;
  g_deleteObject = functions.deleteObject;
}
