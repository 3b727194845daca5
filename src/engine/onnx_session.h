// ONNX Runtime behind the smallest surface the engine needs: load the runtime library, open a model,
// run it on one float tensor. The only unit that knows the runtime's C API.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/tensor.h"

namespace qw::engine {

// The C API version the engine asks for. Its function table only ever grows, so every runtime from
// this version on serves the entries the engine calls at the places it expects them.
inline constexpr unsigned kOnnxApiVersion = 12;

class OnnxRuntime {
 public:
  // Loads the runtime library and creates its environment; nothing (and `error` says why) when the
  // file is missing or cannot be loaded, lacks OrtGetApiBase, or is older than kOnnxApiVersion.
  static std::shared_ptr<OnnxRuntime> load(const std::filesystem::path& library, std::string& error);
  ~OnnxRuntime();
  OnnxRuntime(const OnnxRuntime&) = delete;
  OnnxRuntime& operator=(const OnnxRuntime&) = delete;

  // The runtime's own version text, e.g. "1.30.0".
  const std::string& version() const { return version_; }

  struct Handles;  // the library, the function table and the environment

 private:
  explicit OnnxRuntime(std::unique_ptr<Handles> handles, std::string version);
  friend class OnnxSession;
  std::unique_ptr<Handles> handles_;
  std::string version_;
};

// One model, its single input and its first output. Runs may come from several threads at once.
class OnnxSession {
 public:
  // `threads`: intra-op threads for this model (0: the runtime's choice).
  static std::unique_ptr<OnnxSession> open(std::shared_ptr<OnnxRuntime> runtime, const std::filesystem::path& model,
                                           int threads, std::string& error);
  ~OnnxSession();
  OnnxSession(const OnnxSession&) = delete;
  OnnxSession& operator=(const OnnxSession&) = delete;

  // The model's first output for `input`; nothing when the runtime refuses (wrong shape, out of
  // memory), with `error` saying why.
  std::optional<Tensor> run(const Tensor& input, std::string& error) const;

  struct Handles;

 private:
  OnnxSession(std::shared_ptr<OnnxRuntime> runtime, std::unique_ptr<Handles> handles);
  std::optional<Tensor> run_once(const Tensor& input, std::string& error) const;
  std::shared_ptr<OnnxRuntime> runtime_;
  std::unique_ptr<Handles> handles_;
};

}  // namespace qw::engine
