#include "engine/onnx_session.h"

#include <cstdint>
#include <utility>

#include "engine/free_memory.h"
#include "engine/shared_library.h"

namespace qw::engine {
namespace {

// Our own declarations of the C API entries the engine calls. The runtime hands out a table of
// function pointers; each entry's place in it is fixed by the published API, and the places below
// are those of the entries used here (every other place is a slot the engine never touches). Every
// object the runtime creates is opaque to us and travels as void*. A null status means success.
// (64-bit Windows has one calling convention, so these declarations serve both targets.)
using Status = void*;
enum Slot : std::size_t {
  kGetErrorMessage = 2,
  kCreateEnv = 3,
  kCreateSession = 7,
  kRun = 9,
  kCreateSessionOptions = 10,
  kDisableMemPattern = 17,
  kSetSessionGraphOptimizationLevel = 23,
  kSetIntraOpNumThreads = 24,
  kSetInterOpNumThreads = 25,
  kSessionGetInputName = 36,
  kSessionGetOutputName = 37,
  kCreateTensorWithDataAsOrtValue = 49,
  kGetTensorMutableData = 51,
  kGetDimensionsCount = 61,
  kGetDimensions = 62,
  kGetTensorTypeAndShape = 65,
  kCreateCpuMemoryInfo = 69,
  kAllocatorFree = 76,
  kGetAllocatorWithDefaultOptions = 78,
  kReleaseEnv = 92,
  kReleaseStatus = 93,
  kReleaseMemoryInfo = 94,
  kReleaseSession = 95,
  kReleaseValue = 96,
  kReleaseTensorTypeAndShapeInfo = 99,
  kReleaseSessionOptions = 100,
  kAddSessionConfigEntry = 130,
};

struct ApiBase {
  const void* const* (*get_api)(std::uint32_t version);
  const char* (*get_version_string)();
};
using GetApiBase = const ApiBase* (*)();

constexpr int kLogLevelFatal = 4;          // the runtime's own messages stay quiet
constexpr int kGraphOptimizationAll = 99;
constexpr int kDeviceAllocator = 0;
constexpr int kMemTypeDefault = 0;
constexpr int kElementFloat = 1;

using PathChar = std::filesystem::path::value_type;  // wchar_t on Windows, char elsewhere

}  // namespace

struct OnnxRuntime::Handles {
  SharedLibrary library;
  const void* const* table = nullptr;
  void* env = nullptr;

  template <typename Function>
  Function entry(Slot slot) const {
    return reinterpret_cast<Function>(const_cast<void*>(table[slot]));
  }
  // True for success; otherwise `error` gets the runtime's message and the status is released.
  bool succeeded(Status status, std::string& error) const {
    if (status == nullptr) return true;
    error = entry<const char* (*)(const void*)>(kGetErrorMessage)(status);
    entry<void (*)(void*)>(kReleaseStatus)(status);
    return false;
  }
  ~Handles() {
    if (env != nullptr) entry<void (*)(void*)>(kReleaseEnv)(env);
  }
};

OnnxRuntime::OnnxRuntime(std::unique_ptr<Handles> handles, std::string version)
    : handles_(std::move(handles)), version_(std::move(version)) {}

OnnxRuntime::~OnnxRuntime() = default;

std::shared_ptr<OnnxRuntime> OnnxRuntime::load(const std::filesystem::path& library, std::string& error) {
  auto handles = std::make_unique<Handles>();
  std::string why;
  handles->library = SharedLibrary::open(library, why);
  if (!handles->library) {
    error = "cannot load " + library.filename().u8string() + ": " + why;
    return nullptr;
  }
  const auto get_api_base = reinterpret_cast<GetApiBase>(handles->library.symbol("OrtGetApiBase"));
  const ApiBase* base = get_api_base != nullptr ? get_api_base() : nullptr;
  if (base == nullptr) {
    error = library.filename().u8string() + " is not ONNX Runtime: it has no OrtGetApiBase";
    return nullptr;
  }
  const std::string version = base->get_version_string();
  handles->table = base->get_api(kOnnxApiVersion);
  if (handles->table == nullptr) {
    error = "ONNX Runtime " + version + " is too old: API version " + std::to_string(kOnnxApiVersion) + " is needed";
    return nullptr;
  }
  using CreateEnv = Status (*)(int, const char*, void**);
  if (!handles->succeeded(handles->entry<CreateEnv>(kCreateEnv)(kLogLevelFatal, "qingwu-ocr", &handles->env), error)) {
    return nullptr;
  }
  return std::shared_ptr<OnnxRuntime>(new OnnxRuntime(std::move(handles), version));
}

struct OnnxSession::Handles {
  const OnnxRuntime::Handles* api = nullptr;
  void* session = nullptr;
  void* memory_info = nullptr;
  std::string input_name, output_name;

  ~Handles() {
    if (session != nullptr) api->entry<void (*)(void*)>(kReleaseSession)(session);
    if (memory_info != nullptr) api->entry<void (*)(void*)>(kReleaseMemoryInfo)(memory_info);
  }
};

namespace {

// Session options that release themselves.
class SessionOptions {
 public:
  explicit SessionOptions(const OnnxRuntime::Handles& api) : api_(api) {}
  ~SessionOptions() {
    if (options_ != nullptr) api_.entry<void (*)(void*)>(kReleaseSessionOptions)(options_);
  }
  SessionOptions(const SessionOptions&) = delete;
  SessionOptions& operator=(const SessionOptions&) = delete;

  // The runtime's memory arena stays on: without it every run allocated and freed its tensors
  // anew, and a small picture's recognition cost hundreds of thousands of page faults and most of a
  // second of kernel time. What the arena keeps is the largest run's worth, which detection in
  // bands and recognition in small batches hold down.
  bool create(int threads, std::string& error) {
    using Create = Status (*)(void**);
    using Disable = Status (*)(void*);
    using SetLevel = Status (*)(void*, int);
    using SetThreads = Status (*)(void*, int);
    using SetEntry = Status (*)(void*, const char*, const char*);
    return api_.succeeded(api_.entry<Create>(kCreateSessionOptions)(&options_), error) &&
           // The memory pattern plans one block for a run from an earlier run of the same input
           // shape; hardly two pictures give the same shapes, and the blocks it kept cost memory
           // without saving time (a dense full-HD screen: peak 347 MB with it, 288 MB without,
           // under Wine; 231 and 172 MB natively; a capture of two lines 20 MB less; no slower).
           api_.succeeded(api_.entry<Disable>(kDisableMemPattern)(options_), error) &&
           api_.succeeded(api_.entry<SetLevel>(kSetSessionGraphOptimizationLevel)(options_, kGraphOptimizationAll), error) &&
           api_.succeeded(api_.entry<SetThreads>(kSetIntraOpNumThreads)(options_, threads), error) &&
           api_.succeeded(api_.entry<SetThreads>(kSetInterOpNumThreads)(options_, 1), error) &&
           // Each model has its own threads, and by default they keep spinning after a run: on two
           // cores the idle models' threads took the cores from the running one (a line picture read
           // in 35-45 ms with them waiting, 65-120 ms with them spinning; a screenshot alike).
           api_.succeeded(api_.entry<SetEntry>(kAddSessionConfigEntry)(options_, "session.intra_op.allow_spinning", "0"),
                          error);
  }
  void* get() const { return options_; }

 private:
  const OnnxRuntime::Handles& api_;
  void* options_ = nullptr;
};

// The name of a session's input or output `index`, copied out of the runtime's allocation.
bool io_name(const OnnxRuntime::Handles& api, void* session, Slot slot, std::string& name, std::string& error) {
  void* allocator = nullptr;
  if (!api.succeeded(api.entry<Status (*)(void**)>(kGetAllocatorWithDefaultOptions)(&allocator), error)) return false;
  char* text = nullptr;
  using GetName = Status (*)(const void*, std::size_t, void*, char**);
  if (!api.succeeded(api.entry<GetName>(slot)(session, 0, allocator, &text), error)) return false;
  name = text;
  return api.succeeded(api.entry<Status (*)(void*, void*)>(kAllocatorFree)(allocator, text), error);
}

// An OrtValue that releases itself.
class Value {
 public:
  explicit Value(const OnnxRuntime::Handles& api) : api_(api) {}
  ~Value() {
    if (value_ != nullptr) api_.entry<void (*)(void*)>(kReleaseValue)(value_);
  }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  void** out() { return &value_; }
  void* get() const { return value_; }

 private:
  const OnnxRuntime::Handles& api_;
  void* value_ = nullptr;
};

// The shape of a tensor value.
bool tensor_shape(const OnnxRuntime::Handles& api, void* value, std::vector<std::int64_t>& shape, std::string& error) {
  void* info = nullptr;
  if (!api.succeeded(api.entry<Status (*)(const void*, void**)>(kGetTensorTypeAndShape)(value, &info), error)) {
    return false;
  }
  std::size_t count = 0;
  bool ok = api.succeeded(api.entry<Status (*)(const void*, std::size_t*)>(kGetDimensionsCount)(info, &count), error);
  if (ok) {
    shape.assign(count, 0);
    using GetDimensions = Status (*)(const void*, std::int64_t*, std::size_t);
    ok = api.succeeded(api.entry<GetDimensions>(kGetDimensions)(info, shape.data(), count), error);
  }
  api.entry<void (*)(void*)>(kReleaseTensorTypeAndShapeInfo)(info);
  return ok;
}

}  // namespace

OnnxSession::OnnxSession(std::shared_ptr<OnnxRuntime> runtime, std::unique_ptr<Handles> handles)
    : runtime_(std::move(runtime)), handles_(std::move(handles)) {}

OnnxSession::~OnnxSession() = default;

std::unique_ptr<OnnxSession> OnnxSession::open(std::shared_ptr<OnnxRuntime> runtime, const std::filesystem::path& model,
                                               int threads, std::string& error) {
  const OnnxRuntime::Handles& api = *runtime->handles_;
  auto handles = std::make_unique<Handles>();
  handles->api = &api;
  SessionOptions options(api);
  if (!options.create(threads, error)) return nullptr;
  using CreateSession = Status (*)(const void*, const PathChar*, const void*, void**);
  if (!api.succeeded(api.entry<CreateSession>(kCreateSession)(api.env, model.c_str(), options.get(), &handles->session),
                     error)) {
    return nullptr;
  }
  using CreateMemoryInfo = Status (*)(int, int, void**);
  if (!api.succeeded(api.entry<CreateMemoryInfo>(kCreateCpuMemoryInfo)(kDeviceAllocator, kMemTypeDefault,
                                                                         &handles->memory_info),
                     error) ||
      !io_name(api, handles->session, kSessionGetInputName, handles->input_name, error) ||
      !io_name(api, handles->session, kSessionGetOutputName, handles->output_name, error)) {
    return nullptr;
  }
  return std::unique_ptr<OnnxSession>(new OnnxSession(std::move(runtime), std::move(handles)));
}

std::optional<Tensor> OnnxSession::run(const Tensor& input, std::string& error) const {
  auto output = run_once(input, error);
  // Everything of the run's but its output (copied out) is freed by now.
  return_free_memory();
  return output;
}

std::optional<Tensor> OnnxSession::run_once(const Tensor& input, std::string& error) const {
  const OnnxRuntime::Handles& api = *handles_->api;
  if (input.values.size() != Tensor::element_count(input.shape)) {
    error = "the input tensor's values do not fill its shape";
    return std::nullopt;
  }
  Value input_value(api);
  using CreateTensor = Status (*)(const void*, void*, std::size_t, const std::int64_t*, std::size_t, int, void**);
  // The runtime reads the buffer without writing it; the API only lacks the const.
  if (!api.succeeded(api.entry<CreateTensor>(kCreateTensorWithDataAsOrtValue)(
                         handles_->memory_info, const_cast<float*>(input.values.data()),
                         input.values.size() * sizeof(float), input.shape.data(), input.shape.size(), kElementFloat,
                         input_value.out()),
                     error)) {
    return std::nullopt;
  }
  Value output_value(api);
  const char* input_names[] = {handles_->input_name.c_str()};
  const char* output_names[] = {handles_->output_name.c_str()};
  const void* inputs[] = {input_value.get()};
  using Run = Status (*)(void*, const void*, const char* const*, const void* const*, std::size_t, const char* const*,
                         std::size_t, void**);
  if (!api.succeeded(api.entry<Run>(kRun)(handles_->session, nullptr, input_names, inputs, 1, output_names, 1,
                                          output_value.out()),
                     error)) {
    return std::nullopt;
  }
  Tensor output;
  if (!tensor_shape(api, output_value.get(), output.shape, error)) return std::nullopt;
  void* data = nullptr;
  if (!api.succeeded(api.entry<Status (*)(void*, void**)>(kGetTensorMutableData)(output_value.get(), &data), error)) {
    return std::nullopt;
  }
  const auto* first = static_cast<const float*>(data);
  output.values.assign(first, first + Tensor::element_count(output.shape));
  return output;
}

}  // namespace qw::engine
