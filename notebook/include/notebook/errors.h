// The error values of the notebook feature: NotebookError for the registry
// file, NotebookEngineError for everything the notebook engine does. Both are
// plain values whose show() is the text the routes send and log.
#pragma once

#include <string>
#include <string_view>

namespace notebook {

inline constexpr std::string_view kLlmNotConfiguredText =
    "ローカル LLM が構成されていません (NOTEBOOK_LLM_GGUF_PATH 未設定 または feature local-llm 無効)";
inline constexpr std::string_view kEmptyNameText = "notebook name must not be empty";

struct NotebookError {
  enum class Kind { Io, Json, EmptyName };
  Kind kind;
  std::string detail;  // the underlying error's text; empty for EmptyName

  static NotebookError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static NotebookError json(std::string text) { return {Kind::Json, std::move(text)}; }
  static NotebookError empty_name() { return {Kind::EmptyName, {}}; }
  std::string show() const;
};

struct NotebookEngineError {
  enum class Kind { Toolkit, FileRejected, FolderRejected, LlmNotConfigured };
  Kind kind;
  std::string detail;

  static NotebookEngineError toolkit(std::string text) { return {Kind::Toolkit, std::move(text)}; }
  static NotebookEngineError file_rejected(std::string text) { return {Kind::FileRejected, std::move(text)}; }
  static NotebookEngineError folder_rejected(std::string text) { return {Kind::FolderRejected, std::move(text)}; }
  static NotebookEngineError llm_not_configured() { return {Kind::LlmNotConfigured, {}}; }
  std::string show() const;
};

}  // namespace notebook
