/*
 * The plate tracker: gives the readings of one plate one track id across
 * frames. Tracks remember the box they were last matched with; each frame
 * scores every detection against every live track, pads the scores to a
 * square integer matrix and takes the maximum-weight assignment.
 *
 * Nothing here is exported from the library.
 */
#ifndef LPR_SORT_H
#define LPR_SORT_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lpr_records.h" /* PlateResult */

/* The person library's host records, read by the DetResult front end. Only
 * sort.cpp needs their layout, so the plate path does not see that header. */
struct DetResult;
struct ImageResult;

/*
 * A rows x columns matrix stored as an array of row pointers. The shape is
 * kept even when there is no storage: a 0 x 5 matrix has no rows allocated
 * but still reports 5 columns. Storage exists only when both dimensions are
 * non-zero (or after make_square of a matrix with a non-zero dimension).
 */
template <typename T>
class Matrix {
public:
    Matrix(size_t rows, size_t columns) : m_matrix(nullptr), m_rows(0), m_columns(0)
    {
        resize(rows, columns, T());
    }

    /* A source without storage gives an empty 0 x 0 matrix: the shape of a
     * storage-less matrix is not carried over. */
    Matrix(const Matrix &other) : m_matrix(nullptr), m_rows(0), m_columns(0)
    {
        if (other.m_matrix == nullptr)
            return;
        m_matrix = allocate(other.m_rows, other.m_columns);
        m_rows = other.m_rows;
        m_columns = other.m_columns;
        for (size_t i = 0; i < m_rows; ++i)
            for (size_t j = 0; j < m_columns; ++j)
                m_matrix[i][j] = other.m_matrix[i][j];
    }

    /* Rows are owned through raw pointers; assignment would need its own
     * rules and nothing assigns matrices, so it is not offered. */
    Matrix &operator=(const Matrix &) = delete;

    ~Matrix() { release(); }

    /*
     * Records the new shape and, when both dimensions are non-zero, makes
     * fresh storage with every element cleared to 0; the fill value is not
     * used. Any storage held before is given back first, so resizing never
     * leaves stale rows or a shape that disagrees with the storage.
     */
    void resize(size_t rows, size_t columns, T /* fill */)
    {
        release();
        if (rows != 0 && columns != 0) {
            m_matrix = allocate(rows, columns);
            m_rows = rows;
            m_columns = columns;
            clear();
        }
        m_rows = rows;
        m_columns = columns;
    }

    void clear()
    {
        assert(m_matrix != nullptr);
        for (size_t i = 0; i < m_rows; ++i)
            for (size_t j = 0; j < m_columns; ++j)
                m_matrix[i][j] = T();
    }

    /* Pads with zero rows at the bottom or zero columns at the right up to
     * n x n, n the larger dimension. */
    void make_square()
    {
        if (m_rows == m_columns)
            return;
        const size_t n = m_rows > m_columns ? m_rows : m_columns;
        T **grown = allocate(n, n);
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j)
                grown[i][j] = (m_matrix != nullptr && i < m_rows && j < m_columns)
                                  ? m_matrix[i][j]
                                  : T();
        release();
        m_matrix = grown;
        m_rows = n;
        m_columns = n;
    }

    size_t rows() const { return m_rows; }
    size_t columns() const { return m_columns; }
    size_t min_size() const { return m_rows < m_columns ? m_rows : m_columns; }

    T &operator()(size_t x, size_t y)
    {
        assert(x < m_rows);
        assert(y < m_columns);
        assert(m_matrix != nullptr);
        return m_matrix[x][y];
    }

    const T &operator()(size_t x, size_t y) const
    {
        assert(x < m_rows);
        assert(y < m_columns);
        assert(m_matrix != nullptr);
        return m_matrix[x][y];
    }

private:
    /* Rows are value-initialised. If an allocation fails part way, the rows
     * made so far are released by their owners before the exception leaves. */
    static T **allocate(size_t rows, size_t columns)
    {
        std::unique_ptr<std::unique_ptr<T[]>[]> held(new std::unique_ptr<T[]>[rows]);
        for (size_t i = 0; i < rows; ++i)
            held[i].reset(new T[columns]());
        T **table = new T *[rows];
        for (size_t i = 0; i < rows; ++i)
            table[i] = held[i].release();
        return table;
    }

    /* Gives back the rows and the row table; the shape is reset to 0 x 0. */
    void release()
    {
        if (m_matrix != nullptr) {
            for (size_t i = 0; i < m_rows; ++i)
                delete[] m_matrix[i];
            delete[] m_matrix;
            m_matrix = nullptr;
        }
        m_rows = 0;
        m_columns = 0;
    }

    T **m_matrix;
    size_t m_rows;
    size_t m_columns;
};

/*
 * Maximum-weight perfect matching on a square matrix (Kuhn-Munkres with
 * vertex labels, slacks and one breadth-first search per row). Returns the
 * column of each row in row order; empty for a matrix without a row or a
 * column, and for a matrix that is not square.
 */
std::vector<long> km_max_match(const Matrix<int> &weights);

/* Slack update for a row x newly visited in the current stage: a column's
 * slack only falls strictly, so on a tie the row visited first keeps it. */
void km_update_slack(long x, std::vector<int> &slack, std::vector<long> &slack_row,
                     const Matrix<int> &W, const std::vector<int> &lx,
                     const std::vector<int> &ly);

/* A box in centre-and-size form, in frame pixels. */
struct TrackBox {
    double cx;
    double cy;
    double w;
    double h;

    TrackBox(double cx_, double cy_, double w_, double h_) : cx(cx_), cy(cy_), w(w_), h(h_) {}

    /* Score of this box (a detection) against other (a track's last box):
     * 1 for equal boxes, falling towards 0. Offsets are measured in units
     * of this box's size, so the score is not symmetric. */
    double similarity(const TrackBox &other) const;
};

/* One detection of the current frame; index is its position in the front
 * end's list. */
struct Detection_lpr {
    int32_t index;
    TrackBox box;

    Detection_lpr(int32_t index_, const TrackBox &box_) : index(index_), box(box_) {}
};

/*
 * One track. There is no motion model: a track is the box of its last
 * matched detection, its id, and counters of misses and matches in a row.
 */
class KalmanTracker {
public:
    static constexpr size_t kRecordSize = 272;

    KalmanTracker(uint32_t id, const Detection_lpr &detection);

    void update(const Detection_lpr &detection);
    void mark_missed();

    TrackBox get_box() const { return m_box; }
    int32_t get_hit_streak() const { return m_hit_streak; }
    int32_t get_time_since_update() const { return m_time_since_update; }
    int32_t get_det_index() const { return m_det_index; }
    uint32_t get_id() const { return m_id; }

    /* Raw copy of the front end's record that created or last matched the
     * track; zero until a front end writes it. */
    unsigned char m_record[kRecordSize];
    int32_t m_det_index;
    uint32_t m_id;
    int32_t m_time_since_update;
    int32_t m_hit_streak;
    TrackBox m_box;
};

static_assert(sizeof(PlateResult) <= KalmanTracker::kRecordSize,
              "a track keeps a whole plate reading");

/*
 * A caller's fixed-size object record, 100 bytes, copied whole as raw
 * bytes. The tracker reads the box and writes id (and mark in the records
 * it appends for tracks missed in a frame); every other byte is the
 * caller's and is carried unread.
 */
struct ObjectRecord {
    uint32_t id; /* track id */
    int32_t x;   /* box left, top, width and height in pixels */
    int32_t y;
    int32_t w;
    int32_t h;
    uint8_t data0[61]; /* 20-80: the caller's */
    uint8_t mark;      /* 81: 0 in the records appended for missed tracks */
    uint8_t data1[18]; /* 82-99: the caller's */
};

static_assert(sizeof(ObjectRecord) == 100, "ObjectRecord is 100 bytes");
static_assert(offsetof(ObjectRecord, mark) == 81, "ObjectRecord.mark is byte 81");
static_assert(sizeof(ObjectRecord) <= KalmanTracker::kRecordSize,
              "a track keeps a whole object record");

/* Outcome of one association: (detection, track) pairs in ascending
 * detection order, the detections left over, and the tracks left over in
 * the order of the rows they were paired with. */
struct AssocResult {
    std::vector<std::pair<int, int>> matched;
    std::vector<int> unmatched_dets;
    std::vector<int> unmatched_tracks;
};

AssocResult match_detections(const std::vector<Detection_lpr> &detections,
                             const std::vector<std::shared_ptr<KalmanTracker>> &tracks,
                             double threshold);

/*
 * The tracker of one plate recogniser. Its settings are fixed at
 * construction; between frames it keeps only the tracks, the last id given
 * and the frame count.
 */
class SortTracker {
public:
    SortTracker();

    /* One frame: writes track_id and hit_streak into the readings. */
    void track_plates(std::list<PlateResult> &readings);

    /* One frame of object records: writes id into the frame's records, then
     * appends to the list, in track order, the last matched record of every
     * live track not confirmed in this frame, with its id and mark 0. */
    void track_records(std::list<ObjectRecord> &records);

    /* One frame of host detections: reads the boxes of the containers that
     * m_input_mode selects and writes each one's track id. */
    void track_det_results(ImageResult &frame);

    /* Drops every track; ids and the frame count carry on. */
    void reset();

    /* Association and track update shared by the front ends. records[i]
     * is the record detection i came from; record_len bytes of it (at most
     * KalmanTracker::kRecordSize) are kept in the track that takes it. */
    void update_tracks(const std::vector<Detection_lpr> &detections,
                       const std::vector<void *> &records, int record_len);

    int32_t m_input_mode;
    int32_t m_max_age;
    int32_t m_min_hits;
    double m_threshold;
    uint32_t m_next_id;
    uint32_t m_frame_count;
    uint32_t m_frame_limit;
    uint32_t m_id_limit;
    std::vector<std::shared_ptr<KalmanTracker>> m_tracks;

private:
    void count_frame();
    bool confirmed(const KalmanTracker &track) const;
};

/*
 * Container selection of the DetResult front end, by m_input_mode:
 * 1 the items, 2 the detections at byte 24, 3 the detections at byte 0,
 * 4 all three in that order, anything else none.
 *
 * collect_det_results appends a copy of the DetResult of every selected
 * element, in order, to results, clears its track id and appends its
 * detection (index = position in results). write_back_track_ids walks the
 * same elements in the same order and gives the k-th the track id of
 * results[k]; elements beyond the end of results are left alone.
 */
void collect_det_results(const ImageResult &frame, std::vector<Detection_lpr> &detections,
                         std::vector<DetResult> &results, int mode);
void write_back_track_ids(const std::vector<DetResult> &results, ImageResult &frame, int mode);

/* Number of characters of a that occur in b, counted as often as they occur
 * in a. A byte with its top bit set starts a two-byte character (a single
 * byte when it is the last one); any other byte is a character on its own. */
double count_common_chars(const std::string &a, const std::string &b);

#endif
