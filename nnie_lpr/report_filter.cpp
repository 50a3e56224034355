/*
 * Report filter: a reading is reported once, when it has more than four
 * characters, lies outside the exclusion regions and inside the detection
 * region (when one is set), belongs to a track id and carries a text that
 * were not reported within the last 500 calls, and is the third equal text
 * in a row for its track id.
 */
#include <cstring>
#include <memory>
#include <set>

#include "nnie_lpr.h"
#include "plate_regions.h"

namespace {

constexpr int32_t kMinChars = 4;       /* reported texts have more characters */
constexpr size_t kVotes = 3;           /* equal texts in a row for a report */
constexpr int32_t kAgeLimit = 500;     /* calls a report blocks its id and text */
constexpr size_t kTextBytes = sizeof(PlateResult::text);

bool SameText(const char* a, const char* b)
{
    return std::strncmp(a, b, kTextBytes) == 0;
}

std::unique_ptr<char[]> CopyText(const PlateResult& rec)
{
    std::unique_ptr<char[]> copy(new char[kTextBytes]);
    std::memcpy(copy.get(), rec.text, kTextBytes);
    return copy;
}

} // namespace

void NNIE_LicensePlateRecognition::FilterReports(std::list<PlateResult>& list)
{
    for (PlateResult& rec : list) {
        rec.report = 1;
        rec.report = rec.char_count > kMinChars ? 1 : 0;

        if (rec.report == 1 && m_excludeRegions.count >= 0 && InExcludeRegions(m_excludeRegions, rec)) {
            rec.report = 0;
        }
        if (rec.report == 1 && m_detectRegion.count > 2) {
            rec.report = InDetectRegion(m_detectRegion, rec) ? 1 : 0;
        }
        if (rec.report == 1 && m_reportedIds.count(rec.track_id) != 0) {
            rec.report = 0;
        }
        if (rec.report == 1) {
            for (const auto& entry : m_recentPlates) {
                if (SameText(entry.first, rec.text)) {
                    rec.report = 0;
                    break;
                }
            }
        }
        if (rec.report != 1) {
            continue;
        }

        /* A qualifying reading votes; it is reported only as the third equal
         * text in a row of its track id. */
        rec.report = 0;
        std::unique_ptr<char[]> copy = CopyText(rec);
        auto window = m_votes.find(rec.track_id);
        if (window == m_votes.end()) {
            std::vector<char*> texts;
            texts.push_back(copy.get());
            m_votes.emplace(rec.track_id, std::move(texts));
            copy.release();
            continue;
        }
        std::vector<char*>& texts = window->second;
        texts.push_back(copy.get());
        copy.release();
        if (texts.size() >= kVotes) {
            if (SameText(texts[0], texts[1]) && SameText(texts[1], texts[2])) {
                std::unique_ptr<char[]> reported = CopyText(rec);
                m_recentPlates.emplace_back(reported.get(), 0);
                reported.release();
                m_reportedIds[rec.track_id] = 0;
                rec.report = 1;
            }
            delete[] texts.front();
            texts.erase(texts.begin());
        }
    }

    /* A vote window survives only while its track id is among the readings. */
    std::set<uint32_t> present;
    for (const PlateResult& rec : list) {
        present.insert(rec.track_id);
    }
    for (auto it = m_votes.begin(); it != m_votes.end();) {
        if (present.count(it->first) != 0) {
            ++it;
            continue;
        }
        for (char* text : it->second) {
            delete[] text;
        }
        it = m_votes.erase(it);
    }

    for (auto it = m_reportedIds.begin(); it != m_reportedIds.end();) {
        it->second += 1;
        if (it->second > kAgeLimit) {
            it = m_reportedIds.erase(it);
        } else {
            ++it;
        }
    }

    size_t kept = 0;
    for (size_t i = 0; i < m_recentPlates.size(); ++i) {
        m_recentPlates[i].second += 1;
        if (m_recentPlates[i].second > kAgeLimit) {
            delete[] m_recentPlates[i].first;
        } else {
            m_recentPlates[kept++] = m_recentPlates[i];
        }
    }
    m_recentPlates.resize(kept);
}
