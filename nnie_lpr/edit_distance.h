/*
 * Edit distance between plate texts, counted in UTF-8 characters: plate
 * texts mix one-byte letters and digits with multi-byte characters, so a
 * byte-wise distance would count one changed character as several edits.
 */
#ifndef LPR_EDIT_DISTANCE_H
#define LPR_EDIT_DISTANCE_H

#include <cstdint>

/* Byte length of the character that starts with `lead`; a continuation byte
 * counts as a character of its own. */
int32_t Utf8CharLen(uint8_t lead);

/* Levenshtein distance of two NUL-terminated UTF-8 texts in characters. A
 * null text counts as empty. Texts of any length get their exact distance;
 * -1 only when the working row for a very long text cannot be allocated. */
int32_t EditDistanceUtf8(const char* a, const char* b);

#endif
