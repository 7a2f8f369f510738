/* The analyser engine's C interface.
 *
 * Two opaque handles: a dictionary, loaded once and shared read-only by any
 * number of workers on any threads, and a worker, used by one thread at a
 * time, which analyses texts and holds the tokens of its last analysis.
 *
 * Failure is a sentinel result (null, 0xFFFFFFFF or -1) plus a per-thread
 * last-error text, read with vescor_last_error() on the failing thread before
 * its next failing call. Null handles are accepted everywhere.
 *
 * Ownership: every handle returned here is released by its free function;
 * free every worker before its dictionary. A dictionary from
 * vescor_load_dictionary_bytes reads the caller's bytes in place: they must
 * stay mapped and unchanged until vescor_free_dictionary.
 *
 *   VescorDictionaryHandle* d = vescor_load_dictionary_file("ipadic.dic");
 *   VescorWorkerHandle* w = vescor_new_worker(d);
 *   if (vescor_tokenize(w, text, len) == 0)
 *     for (uint64_t i = 0; i < vescor_token_count(w); ++i) ... vescor_feature(w, i) ...
 *   vescor_free_worker(w);
 *   vescor_free_dictionary(d);
 */
#ifndef VESCOR_VESCOR_H_
#define VESCOR_VESCOR_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VescorDictionaryHandle VescorDictionaryHandle;
typedef struct VescorWorkerHandle VescorWorkerHandle;

/* Loads a compiled dictionary in place over the caller's bytes (no copy). */
VescorDictionaryHandle* vescor_load_dictionary_bytes(const uint8_t* bytes, uint64_t len);
/* Copying loaders: the caller's bytes or files are free again on return. */
VescorDictionaryHandle* vescor_load_dictionary_copy(const uint8_t* bytes, uint64_t len);
VescorDictionaryHandle* vescor_load_dictionary_file(const char* path);
VescorDictionaryHandle* vescor_load_dictionary_file_stripped(const char* path);
VescorDictionaryHandle* vescor_load_raw_dictionary(const char* lexicon, const char* matrix,
                                                   const char* char_def, const char* unk_def);
VescorDictionaryHandle* vescor_load_raw_dictionary_stripped(const char* lexicon, const char* matrix,
                                                            const char* char_def, const char* unk_def);
/* The engine's tab-separated dictionary text. */
VescorDictionaryHandle* vescor_load_text_dictionary(const char* path);
/* Compiles raw MeCab-format sources into a "VSCDIC02" file; 0 or -1. */
int32_t vescor_build_dictionary(const char* lexicon, const char* matrix, const char* char_def,
                                const char* unk_def, const char* output);
void vescor_free_dictionary(VescorDictionaryHandle* dictionary);

VescorWorkerHandle* vescor_new_worker(const VescorDictionaryHandle* dictionary);
void vescor_free_worker(VescorWorkerHandle* worker);

/* 0 on success, 0xFFFFFFFF on failure. Offsets of the tokens refer to `text`. */
uint32_t vescor_tokenize(VescorWorkerHandle* worker, const uint8_t* text, uint64_t len);
uint32_t vescor_tokenize_cstr(VescorWorkerHandle* worker, const char* text);
uint64_t vescor_token_count(const VescorWorkerHandle* worker);
/* Writes every token's start, end and word id; the count, or -1. */
int64_t vescor_copy_spans(const VescorWorkerHandle* worker, uint64_t* starts, uint64_t* ends,
                          uint32_t* word_ids, uint64_t capacity);
/* REQUIRES: index < vescor_token_count(worker). Feature bytes are not
 * NUL-terminated and live as long as the dictionary. */
const uint8_t* vescor_feature(const VescorWorkerHandle* worker, uint64_t index);
uint64_t vescor_feature_len(const VescorWorkerHandle* worker, uint64_t index);
uint64_t vescor_token_start(const VescorWorkerHandle* worker, uint64_t index);
uint64_t vescor_token_end(const VescorWorkerHandle* worker, uint64_t index);
/* Bit 31 set: an unknown-word entry. */
uint32_t vescor_token_word_id(const VescorWorkerHandle* worker, uint64_t index);

/* Words on the cheapest path (from the pruned records); -1 for a null worker. */
int64_t vescor_analyze_text(VescorWorkerHandle* worker, const uint8_t* text, uint64_t len);
int64_t vescor_analyze_texts(VescorWorkerHandle* worker, const uint8_t* const* texts,
                             const uint64_t* lens, uint64_t count);
int64_t analyze_text_unchecked(VescorWorkerHandle* worker, const uint8_t* text, uint64_t len);
int64_t analyze_texts_unchecked(VescorWorkerHandle* worker, const uint8_t* const* texts,
                                const uint64_t* lens, uint64_t count);

/* The calling thread's last error text; empty before any failure. */
const char* vescor_last_error(void);

#ifdef __cplusplus
}
#endif

#endif /* VESCOR_VESCOR_H_ */
