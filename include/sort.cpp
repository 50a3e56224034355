/*
 * Follows objects from frame to frame by pairing each frame's boxes with the tracks kept from
 * earlier frames. A track_* call counts the frame, turns its records into centre-and-size boxes
 * and hands them to update_tracks, which scores the pairs, solves the assignment, refreshes, ages,
 * creates and drops tracks, and leaves the survivors in m_tracks. The caller then copies ids back
 * through m_det_index, a position in the current frame's detections that only holds while the
 * track was seen in this frame. The assignment is a maximum-weight matching on integer scores from
 * 0 to 100.
 */
#include "sort.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "../src/IObjRecognition.h" /* DetResult, ImageResult */

namespace {

/* The slack update of km_update_slack over plain arrays: row x's weights,
 * the labels and the n columns' slacks. */
void UpdateSlack(long x, int *slack, long *slack_row, const int *w_row, const int *lx, const int *ly, size_t n)
{
    // The slack of a column is how far its edge from row x is from being tight: labels 90 and 0
    // with weight 70 give 20. slack_row remembers which row gave the least value, so the search
    // can later enter the column from that row. On a tie the earlier row stays.
    for (size_t y = 0; y < n; ++y) {
        const int v = lx[x] + ly[y] - w_row[y];
        if (v < slack[y]) {
            slack[y] = v;
            slack_row[y] = x;
        }
    }
}

} // namespace

// Reads a whole row through the address of its first cell, so the cells of a row must lie next to
// each other and slack must not be longer than a row. The empty case returns before that address
// is formed.
void km_update_slack(long x, std::vector<int> &slack, std::vector<long> &slack_row,
                     const Matrix<int> &W, const std::vector<int> &lx,
                     const std::vector<int> &ly)
{
    const size_t n = slack.size();
    if (n == 0)
        return;
    UpdateSlack(x, slack.data(), slack_row.data(), &W(static_cast<size_t>(x), 0), lx.data(), ly.data(), n);
}

// Hungarian method: labels satisfy lx[i] + ly[j] >= weight(i, j) throughout, and only edges where
// the two sides are equal may be matched. A complete matching on such edges has the largest
// possible total. Entry i of the result is the column of row i; an empty or non-square matrix
// gives an empty result.
std::vector<long> km_max_match(const Matrix<int> &weights)
{
    if (weights.min_size() == 0 || weights.rows() != weights.columns())
        return std::vector<long>();

    /* The weights are read in place, a row at a time; every working array
     * of the search lives in two blocks made once per call and reset at
     * the start of each stage. */
    const size_t n = weights.columns();
    std::vector<const int *> rows(n);
    for (size_t i = 0; i < n; ++i)
        rows[i] = &weights(i, 0);
    std::vector<long> match_row(n, -1);
    std::vector<long> longs(4 * n, -1);
    long *const match_col = longs.data();
    long *const slack_row = match_col + n;
    long *const prev = slack_row + n;
    long *const queue = prev + n; /* each row enters at most once per stage */
    std::vector<int> ints(5 * n, 0);
    int *const lx = ints.data();
    int *const ly = lx + n;
    int *const slack = ly + n;
    int *const visx = slack + n;
    int *const visy = visx + n;

    /* Row labels start at the row's largest weight, but never below 0. */
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            if (rows[i][j] > lx[i])
                lx[i] = rows[i][j];

    // Each stage adds one matched pair, so n stages match every row. Labels and matches carry over
    // between stages; the visit marks, slacks and back links belong to one search tree and must
    // start afresh.
    for (size_t stage = 0; stage < n; ++stage) {
        std::fill(visx, visx + n, 0);
        std::fill(visy, visy + n, 0);
        std::fill(slack, slack + n, INT_MAX);
        std::fill(prev, prev + n, -1L);
        size_t head = 0;
        size_t tail = 0;

        long start = -1;
        for (size_t i = 0; i < n; ++i) {
            if (match_row[i] == -1) {
                start = static_cast<long>(i);
                break;
            }
        }
        if (start == -1)
            break; /* every row matched already */
        queue[tail++] = start;
        visx[start] = 1;
        // Gives every column a real slack from the start row, so no INT_MAX placeholder is left
        // when the labels move.
        UpdateSlack(start, slack, slack_row, rows[start], lx, ly, n);

        long end_x = -1;
        long end_y = -1;
        bool found = false;
        for (;;) {
            /* Grow the alternating tree along tight edges, rows in FIFO
             * order and columns ascending. */
            while (head < tail && !found) {
                const long x = queue[head++];
                const int *w_row = rows[x];
                for (size_t y = 0; y < n; ++y) {
                    if (visy[y] || w_row[y] != lx[x] + ly[y])
                        continue;
                    // A free column ends the search. The route to it is already recorded: end_x
                    // leads back through prev to the start row, whose prev stays -1.
                    if (match_col[y] == -1) {
                        end_x = x;
                        end_y = static_cast<long>(y);
                        found = true;
                        break;
                    }
                    visy[y] = 1;
                    // A matched column brings its partner row into the tree. Column y was not
                    // visited before, and a matched row is entered only through its own column, so
                    // r cannot be queued twice.
                    const long r = match_col[y];
                    queue[tail++] = r;
                    prev[r] = x;
                    visx[r] = 1;
                    UpdateSlack(r, slack, slack_row, rows[r], lx, ly, n);
                }
            }
            if (found)
                break;

            /* No augmenting path on tight edges: move the labels by the
             * least slack, which makes at least one new column tight. */
            int delta = INT_MAX;
            // The tree holds one row more than it has visited columns, so an unvisited column
            // exists and delta gets a real value. It is above 0 because the loop before has used
            // up the tight edges of the tree rows.
            for (size_t y = 0; y < n; ++y)
                if (!visy[y] && slack[y] < delta)
                    delta = slack[y];
            // Lowering tree rows and raising tree columns by the same delta keeps the edges inside
            // the tree tight. For a column outside, only the row label falls, so its slack shrinks
            // by delta: with slacks 20 and 35, delta is 20 and they become 0 and 15. No slack goes
            // negative, which keeps the label rule intact.
            for (size_t i = 0; i < n; ++i) {
                if (visx[i])
                    lx[i] -= delta;
                if (visy[i])
                    ly[i] += delta;
                else
                    slack[i] -= delta;
            }

            // The rows queued so far have been scanned in full, so the queue restarts with just
            // the rows reached through newly tight columns. Their back link comes from slack_row,
            // the row whose edge became tight.
            head = 0;
            tail = 0;
            for (size_t y = 0; y < n; ++y) {
                if (visy[y] || slack[y] != 0)
                    continue;
                if (match_col[y] == -1) {
                    end_x = slack_row[y];
                    end_y = static_cast<long>(y);
                    found = true;
                    break;
                }
                visy[y] = 1;
                const long r = match_col[y];
                if (!visx[r]) {
                    queue[tail++] = r;
                    prev[r] = slack_row[y];
                    visx[r] = 1;
                    UpdateSlack(r, slack, slack_row, rows[r], lx, ly, n);
                }
            }
        }

        /* Flip the matching along the path back to the start row. */
        long x = end_x;
        long y = end_y;
        // Each row on the path takes the new column and passes its old one to the row before it.
        // If start row 0 reached row 2 through column 1, and row 2 reached free column 3, row 2
        // moves to column 3 and row 0 takes column 1. The old column must be read before it is
        // overwritten.
        while (x != -1) {
            const long t = match_row[x];
            match_col[y] = x;
            match_row[x] = y;
            x = prev[x];
            y = t;
        }
    }
    return match_row;
}

// Not symmetric: the centre distance is measured in widths and heights of this box, not of the
// other. Equal boxes score 1. A shift of one width at equal size gives exp(-0.5), about 0.61, and
// so does a width of 100 against 50 at equal height and centre, since 1.5 * 50 / 150 is 0.5. A
// zero size can make the result not a number, which score_cell handles.
double TrackBox::similarity(const TrackBox &other) const
{
    const double dx = (cx - other.cx) / w;
    const double dy = (cy - other.cy) / h;
    const double position = std::exp(-0.5 * (dx * dx + dy * dy));
    const double shape = std::exp(-1.5 * (std::fabs(w - other.w) / (w + other.w) +
                                          std::fabs(h - other.h) / (h + other.h)));
    return position * shape;
}

KalmanTracker::KalmanTracker(uint32_t id, const Detection_lpr &detection)
    : m_det_index(detection.index),
      m_id(id),
      m_time_since_update(0),
      m_hit_streak(0),
      m_box(detection.box)
{
    // Zeroed so that a track for which no record was ever copied still has defined bytes to read
    // back.
    std::memset(m_record, 0, sizeof(m_record));
}

void KalmanTracker::update(const Detection_lpr &detection)
{
    m_time_since_update = 0;
    /* A plate that never leaves the view would otherwise overflow the
     * streak after 2^31 frames; holding it at the top keeps the track
     * confirmed. */
    if (m_hit_streak < INT32_MAX)
        ++m_hit_streak;
    // The box is replaced outright, without smoothing or prediction, so the next frame is compared
    // with the last seen position.
    m_box = detection.box;
    m_det_index = detection.index;
}

// One miss ends the streak. The box and m_det_index stay as they were; the index is then stale,
// and confirmed() keeps it from being used by requiring a track seen in this frame.
void KalmanTracker::mark_missed()
{
    ++m_time_since_update;
    m_hit_streak = 0;
}

namespace {

/* Similarity as an integer cell of the assignment matrix. Boxes of
 * positive size score 0 to 1; a score that is not a number counts as 0,
 * and the cell never exceeds 100 (boxes of negative size can score above
 * 1, even infinitely), so the conversion stays in range and the solver's
 * labels stay small. */
int score_cell(double score)
{
    // The fraction is cut off, not rounded: a score of 0.607 becomes 60, and 0.499 becomes 49,
    // which fails a threshold of 0.5.
    const double v = score * 100.0;
    if (std::isnan(v) || v <= 0.0)
        return 0;
    if (v >= 100.0)
        return 100;
    return static_cast<int>(v);
}

} // namespace

// Rows are detections and columns are tracks. The returned numbers are positions in the two input
// vectors, so they hold only until the caller reorders or removes entries.
AssocResult match_detections(const std::vector<Detection_lpr> &detections,
                             const std::vector<std::shared_ptr<KalmanTracker>> &tracks,
                             double threshold)
{
    AssocResult result;
    const size_t nd = detections.size();
    const size_t nt = tracks.size();

    if (nt == 0) {
        for (size_t i = 0; i < nd; ++i)
            result.unmatched_dets.push_back(static_cast<int>(i));
        return result;
    }

    Matrix<int> cells(nd, nt);
    for (size_t i = 0; i < nd; ++i)
        for (size_t j = 0; j < nt; ++j)
            cells(i, j) = score_cell(detections[i].box.similarity(tracks[j]->get_box()));
    cells.make_square();

    const std::vector<long> col = km_max_match(cells);
    const double least = threshold * 100.0;
    // The solver pairs every row with some column, however poor the score, so weak pairs are split
    // here and both sides reported as unmatched. With 3 detections and 2 tracks, the detection
    // given column 2 is unmatched, and no track is reported for it.
    for (size_t l = 0; l < col.size(); ++l) {
        const size_t c = static_cast<size_t>(col[l]);
        /* A padding row or column is never a pair, whatever the threshold. */
        const bool real = l < nd && c < nt;
        if (!real || static_cast<double>(cells(l, c)) < least) {
            if (l < nd)
                result.unmatched_dets.push_back(static_cast<int>(l));
            if (c < nt)
                result.unmatched_tracks.push_back(static_cast<int>(c));
        } else {
            result.matched.emplace_back(static_cast<int>(l), static_cast<int>(c));
        }
    }
    return result;
}

SortTracker::SortTracker()
    : m_input_mode(0),
      m_max_age(5),
      m_min_hits(0),
      m_threshold(0.5),
      m_next_id(0),
      m_frame_count(0),
      m_frame_limit(0xFFFFFFFFu),
      m_id_limit(0xFFFFFFFFu)
{
}

// Returns to 1 rather than 0, the value the first frame has. With a limit of 100 the count runs
// from 1 to 99 and then starts again at 1.
void SortTracker::count_frame()
{
    ++m_frame_count;
    if (m_frame_count >= m_frame_limit)
        m_frame_count = 1;
}

// While the frame count is no higher than m_min_hits, a track seen in this frame passes with any
// streak, because none could be long enough yet. With m_min_hits at 3, a new track passes in frame
// 2, but one created in frame 10 starts at streak 0 and must be matched in three following frames.
bool SortTracker::confirmed(const KalmanTracker &track) const
{
    return track.m_time_since_update == 0 &&
           (track.m_hit_streak >= m_min_hits ||
            m_frame_count <= static_cast<uint32_t>(m_min_hits));
}

void SortTracker::track_plates(std::list<PlateResult> &readings)
{
    count_frame();

    std::vector<Detection_lpr> detections;
    std::vector<void *> records;
    int32_t i = 0;
    for (PlateResult &reading : readings) {
        // Cleared first, so a reading without a confirmed track leaves with id 0.
        reading.track_id = 0;
        const TrackBox box(static_cast<double>(reading.x) + static_cast<double>(reading.w) / 2.0,
                           static_cast<double>(reading.y) + static_cast<double>(reading.h) / 2.0,
                           static_cast<double>(reading.w), static_cast<double>(reading.h));
        detections.emplace_back(i, box);
        records.push_back(&reading);
        ++i;
    }

    update_tracks(detections, records, static_cast<int>(sizeof(PlateResult)));

    for (const std::shared_ptr<KalmanTracker> &track : m_tracks) {
        if (!confirmed(*track))
            continue;
        const int32_t at = track->m_det_index;
        if (at < 0 || static_cast<size_t>(at) >= records.size())
            continue;
        PlateResult *reading = static_cast<PlateResult *>(records[at]);
        reading->track_id = track->m_id;
        // Only the low byte is handed on, so a streak of 300 is reported as 44.
        reading->hit_streak = static_cast<uint8_t>(track->m_hit_streak & 0xFF);
    }
}

// The positions in assoc refer to m_tracks as it was when matched. Matched and missed tracks are
// therefore handled first, new ones are appended behind them, and removal comes last.
void SortTracker::update_tracks(const std::vector<Detection_lpr> &detections,
                                const std::vector<void *> &records, int record_len)
{
    const AssocResult assoc = match_detections(detections, m_tracks, m_threshold);

    /* Never copy more than a track holds, nor from a record that is not
     * there. */
    size_t len = 0;
    if (record_len > 0)
        len = std::min(static_cast<size_t>(record_len), KalmanTracker::kRecordSize);
    auto keep_record = [&](KalmanTracker &track, size_t d) {
        if (len != 0 && d < records.size() && records[d] != nullptr)
            std::memcpy(track.m_record, records[d], len);
    };

    for (const std::pair<int, int> &pair : assoc.matched) {
        KalmanTracker &track = *m_tracks[pair.second];
        track.update(detections[pair.first]);
        keep_record(track, static_cast<size_t>(pair.first));
    }
    for (int t : assoc.unmatched_tracks)
        m_tracks[t]->mark_missed();
    for (int d : assoc.unmatched_dets) {
        // Ids run from 1 to m_id_limit and then start again at 1; 0 is never given out because it
        // marks a record without a track.
        if (m_next_id >= m_id_limit)
            m_next_id = 0;
        ++m_next_id;
        std::shared_ptr<KalmanTracker> track =
            std::make_shared<KalmanTracker>(m_next_id, detections[d]);
        keep_record(*track, static_cast<size_t>(d));
        m_tracks.push_back(track);
    }

    const int32_t max_age = m_max_age;
    // With the default age of 5 a track survives five misses in a row and is removed on the sixth.
    m_tracks.erase(std::remove_if(m_tracks.begin(), m_tracks.end(),
                                  [max_age](const std::shared_ptr<KalmanTracker> &t) {
                                      return t->m_time_since_update > max_age;
                                  }),
                   m_tracks.end());
}

// Only the tracks go; the frame and id counters run on, so later tracks continue the numbering.
void SortTracker::reset()
{
    while (!m_tracks.empty())
        m_tracks.erase(m_tracks.begin());
}

namespace {

/* Centre-and-size box of a record's left, top, width and height. */
TrackBox record_box(int32_t x, int32_t y, int32_t w, int32_t h)
{
    return TrackBox(static_cast<double>(x) + static_cast<double>(w) / 2.0,
                    static_cast<double>(y) + static_cast<double>(h) / 2.0,
                    static_cast<double>(w), static_cast<double>(h));
}

/* Calls visit(DetResult &) for every element of the containers that mode
 * selects, in the mode's order. */
template <typename Frame, typename Visit>
void for_each_det_result(Frame &frame, int mode, Visit visit)
{
    // Mode 4 visits all three containers in the order below, and modes 1 to 3 visit one each. Any
    // other mode, including the constructor's 0, visits nothing, so the frame counts as having no
    // detections and existing tracks age.
    const bool items = mode == 1 || mode == 4;
    const bool second = mode == 2 || mode == 4;
    const bool first = mode == 3 || mode == 4;
    if (items)
        for (auto &item : frame.items)
            visit(item.det);
    if (second)
        for (auto &det : frame.host_detections1)
            visit(det);
    if (first)
        for (auto &det : frame.host_detections0)
            visit(det);
}

} // namespace

// Besides setting ids, this adds a record to the list for each track that is not confirmed, filled
// from the last record the track kept. The caller can thus get back more records than it passed
// in.
void SortTracker::track_records(std::list<ObjectRecord> &records)
{
    count_frame();

    std::vector<Detection_lpr> detections;
    std::vector<void *> pointers;
    int32_t i = 0;
    for (ObjectRecord &record : records) {
        record.id = 0;
        detections.emplace_back(i, record_box(record.x, record.y, record.w, record.h));
        pointers.push_back(&record);
        ++i;
    }

    update_tracks(detections, pointers, static_cast<int>(sizeof(ObjectRecord)));

    /* Appending to a std::list leaves the frame's records where they are,
     * so the pointers stay valid while the missed tracks are added. */
    for (const std::shared_ptr<KalmanTracker> &track : m_tracks) {
        if (confirmed(*track)) {
            const int32_t at = track->m_det_index;
            if (at < 0 || static_cast<size_t>(at) >= pointers.size())
                continue;
            static_cast<ObjectRecord *>(pointers[at])->id = track->m_id;
            continue;
        }
        ObjectRecord kept;
        // The stored copy was taken after the id had been cleared, so the id has to be set again
        // here. m_record must be at least as large as an ObjectRecord for this copy.
        std::memcpy(&kept, track->m_record, sizeof(kept));
        kept.mark = 0;
        kept.id = track->m_id;
        std::memcpy(track->m_record, &kept, sizeof(kept));
        records.push_back(kept);
    }
}

// Both output vectors should arrive empty: the loop covers all of results and uses the position
// there as the detection index, which track_det_results later uses to find the entry again.
void collect_det_results(const ImageResult &frame, std::vector<Detection_lpr> &detections,
                         std::vector<DetResult> &results, int mode)
{
    for_each_det_result(frame, mode, [&](const DetResult &det) { results.push_back(det); });
    for (size_t i = 0; i < results.size(); ++i) {
        DetResult &det = results[i];
        det.track_id = 0;
        detections.emplace_back(static_cast<int32_t>(i), record_box(det.x, det.y, det.w, det.h));
    }
}

// Matches entries by position alone, so the mode and the frame's containers must be the same as
// when the results were collected.
void write_back_track_ids(const std::vector<DetResult> &results, ImageResult &frame, int mode)
{
    size_t k = 0;
    for_each_det_result(frame, mode, [&](DetResult &det) {
        if (k < results.size())
            det.track_id = results[k].track_id;
        ++k;
    });
}

void SortTracker::track_det_results(ImageResult &frame)
{
    count_frame();

    std::vector<Detection_lpr> detections;
    std::vector<DetResult> results;
    collect_det_results(frame, detections, results, m_input_mode);

    /* These tracks keep no record copy. */
    update_tracks(detections, std::vector<void *>(), 0);

    for (const std::shared_ptr<KalmanTracker> &track : m_tracks) {
        if (!confirmed(*track))
            continue;
        const int32_t at = track->m_det_index;
        if (at < 0 || static_cast<size_t>(at) >= results.size())
            continue;
        results[at].track_id = track->m_id;
    }

    write_back_track_ids(results, frame, m_input_mode);
}

// Counts the characters of a that occur anywhere in b, ignoring position. Repeats in a count each
// time, so the order of arguments matters: "AAB" against "A" gives 2, the reverse gives 1. An
// empty text gives 0.
double count_common_chars(const std::string &a, const std::string &b)
{
    /* Characters as (offset, length) within their text. */
    auto split = [](const std::string &text) {
        std::vector<std::pair<size_t, size_t>> chars;
        size_t i = 0;
        while (i < text.size()) {
            // A byte with the top bit set forms one character with the byte after it, whatever
            // that is; at the very end of the text it stands alone. Comparing whole characters
            // keeps half of a wide one from matching a single byte.
            const bool wide = (static_cast<unsigned char>(text[i]) & 0x80u) != 0 &&
                              i + 1 < text.size();
            const size_t len = wide ? 2 : 1;
            chars.emplace_back(i, len);
            i += len;
        }
        return chars;
    };

    const std::vector<std::pair<size_t, size_t>> ca = split(a);
    const std::vector<std::pair<size_t, size_t>> cb = split(b);
    size_t count = 0;
    for (const std::pair<size_t, size_t> &x : ca) {
        for (const std::pair<size_t, size_t> &y : cb) {
            if (x.second == y.second && a.compare(x.first, x.second, b, y.first, y.second) == 0) {
                ++count;
                break;
            }
        }
    }
    return static_cast<double>(count);
}
