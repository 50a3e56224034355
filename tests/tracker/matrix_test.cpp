/*
 * Checks the Matrix container and the assignment solver km_max_match. Nested vectors go in through
 * from_rows and come back through to_rows, so whole matrices compare in one expectation. The
 * solver returns one column per row, and it is tested in three ways: small cases that fix which of
 * several equal answers it picks, random matrices compared with an exhaustive search, and a hash
 * over many results. Random input comes from fixed seeds, so each run sees the same matrices.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "pinned_hash.h"
#include "sort.h"

namespace {

// The width is taken from the first row. A later row that is longer would index past the last
// column and end the process, while a shorter one leaves zeros at its end.
Matrix<int> from_rows(const std::vector<std::vector<int>> &rows)
{
    Matrix<int> m(rows.size(), rows.empty() ? 0 : rows[0].size());
    for (size_t i = 0; i < rows.size(); ++i)
        for (size_t j = 0; j < rows[i].size(); ++j)
            m(i, j) = rows[i][j];
    return m;
}

// A matrix with no rows gives an empty vector whatever its column count, so tests of such shapes
// ask rows() and columns() instead.
std::vector<std::vector<int>> to_rows(const Matrix<int> &m)
{
    std::vector<std::vector<int>> out(m.rows(), std::vector<int>(m.columns()));
    for (size_t i = 0; i < m.rows(); ++i)
        for (size_t j = 0; j < m.columns(); ++j)
            out[i][j] = m(i, j);
    return out;
}

// As an expected result this means row i takes column i. It is also the lowest permutation in
// sorted order, which best_by_permutations needs as its starting point.
std::vector<long> identity(size_t n)
{
    std::vector<long> v(n);
    std::iota(v.begin(), v.end(), 0L);
    return v;
}

TEST(TrackerMatrix, ShapeIsKeptWithoutStorage)
{
    const Matrix<int> empty_rows(0, 5);
    EXPECT_EQ(empty_rows.rows(), 0u);
    EXPECT_EQ(empty_rows.columns(), 5u);
    EXPECT_EQ(empty_rows.min_size(), 0u);

    // Copying a matrix without storage does not carry its shape over.
    const Matrix<int> copy(empty_rows);
    EXPECT_EQ(copy.rows(), 0u);
    EXPECT_EQ(copy.columns(), 0u);
}

TEST(TrackerMatrix, StartsZeroAndCopiesAreIndependent)
{
    Matrix<int> m(2, 3);
    EXPECT_EQ(to_rows(m), (std::vector<std::vector<int>>{{0, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(m.min_size(), 2u);
    m(1, 2) = 9;

    Matrix<int> copy(m);
    // Written after the copy was made: the copy must still read 9 here, and clearing the copy
    // later must leave this 4 alone. Together they show that neither matrix shares storage with
    // the other.
    m(1, 2) = 4;
    EXPECT_EQ(to_rows(copy), (std::vector<std::vector<int>>{{0, 0, 0}, {0, 0, 9}}));
    copy.clear();
    EXPECT_EQ(to_rows(copy), (std::vector<std::vector<int>>{{0, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(m(1, 2), 4);
}

// The side becomes the larger of the two dimensions, so 2x3 and 3x2 both end as 3x3. Old cells
// keep their row and column, which lets results for the padded matrix be read with the original
// indexes.
TEST(TrackerMatrix, MakeSquarePadsBottomAndRight)
{
    Matrix<int> wide = from_rows({{1, 2, 3}, {4, 5, 6}});
    wide.make_square();
    EXPECT_EQ(to_rows(wide), (std::vector<std::vector<int>>{{1, 2, 3}, {4, 5, 6}, {0, 0, 0}}));

    Matrix<int> tall = from_rows({{1, 2}, {3, 4}, {5, 6}});
    tall.make_square();
    EXPECT_EQ(to_rows(tall), (std::vector<std::vector<int>>{{1, 2, 0}, {3, 4, 0}, {5, 6, 0}}));

    Matrix<int> square = from_rows({{7, 8}, {9, 1}});
    square.make_square();
    EXPECT_EQ(to_rows(square), (std::vector<std::vector<int>>{{7, 8}, {9, 1}}));

    Matrix<int> no_rows(0, 3);
    no_rows.make_square();
    EXPECT_EQ(to_rows(no_rows), (std::vector<std::vector<int>>(3, std::vector<int>(3, 0))));

    Matrix<int> no_columns(2, 0);
    no_columns.make_square();
    EXPECT_EQ(to_rows(no_columns), (std::vector<std::vector<int>>(2, std::vector<int>(2, 0))));
}

// Resizing a matrix that already holds storage replaces it: the old rows
// are given back and the new shape is fully backed (or has no storage).
TEST(TrackerMatrix, ResizeReplacesExistingStorage)
{
    Matrix<int> m = from_rows({{1, 2}, {3, 4}});
    m.resize(3, 4, 0);
    EXPECT_EQ(to_rows(m), (std::vector<std::vector<int>>(3, std::vector<int>(4, 0))));

    // The fill value is not used: new storage is always cleared to 0.
    m(1, 3) = 5;
    // The 5 sits in a column that the 2x1 shape lacks, and the 7 is passed as fill; neither may
    // show up in the new cells.
    m.resize(2, 1, 7);
    EXPECT_EQ(to_rows(m), (std::vector<std::vector<int>>{{0}, {0}}));

    // With zero rows the column count is still recorded but nothing is allocated, so clear() hits
    // its storage check.
    m.resize(0, 4, 0);
    EXPECT_EQ(m.rows(), 0u);
    EXPECT_EQ(m.columns(), 4u);
    EXPECT_DEATH(m.clear(), "m_matrix != nullptr");
}

// EXPECT_DEATH runs its statement in a child process, so m stays usable from one check to the
// next. The second argument is matched against the child's error output; for (5, 5), where both
// indexes are bad, the row check is the one that reports.
TEST(TrackerMatrixDeathTest, OutOfRangeAccessEndsTheProcess)
{
    Matrix<int> m(2, 3);
    const Matrix<int> &cm = m;
    EXPECT_DEATH(m(2, 0), "x < m_rows");
    EXPECT_DEATH(m(0, 3), "y < m_columns");
    EXPECT_DEATH(cm(5, 5), "x < m_rows");
    EXPECT_DEATH(cm(1, 3), "y < m_columns");

    Matrix<int> none(0, 0);
    EXPECT_DEATH(none.clear(), "m_matrix != nullptr");
}

struct KmCase {
    const char *name;
    std::vector<std::vector<int>> weights;
    std::vector<long> expected;
};

TEST(TrackerKm, ChoosesInTheDocumentedOrder)
{
    // Most rows here have several best answers, and the expected one fixes the tie rule. In the
    // first, 80 + 85 = 165 beats taking the 90 first, which leaves 90 + 10 = 100. In the "first
    // in, first out" row, {1, 2, 0}, {2, 0, 1} and {2, 1, 0} all total 20, yet only the first is
    // accepted.
    const std::vector<KmCase> cases = {
        {"best total, not greedy", {{90, 80}, {85, 10}}, {1, 0}},
        {"lower row wins column 0", {{70, 0}, {70, 0}}, {0, 1}},
        {"lower row wins column 1", {{0, 70}, {0, 70}}, {1, 0}},
        {"all equal 50", {{50, 50}, {50, 50}}, {0, 1}},
        {"all equal 60", {{60, 60}, {60, 60}}, {0, 1}},
        {"three rows", {{55, 0, 0}, {0, 55, 55}, {55, 55, 0}}, {0, 2, 1}},
        {"rows searched first in, first out", {{0, 10, 10}, {0, 0, 0}, {10, 10, 0}}, {1, 2, 0}},
        {"after a label update, lowest tight column", {{0, 20, 10}, {0, 10, 0}, {0, 0, 0}}, {1, 0, 2}},
        {"single cell", {{3}}, {0}},
    };
    for (const KmCase &c : cases)
        EXPECT_EQ(km_max_match(from_rows(c.weights)), c.expected) << c.name;

    // Every permutation of a zero matrix totals 0, so this tests the tie order alone.
    for (size_t n = 1; n <= 6; ++n)
        EXPECT_EQ(km_max_match(Matrix<int>(n, n)), identity(n)) << "zeros " << n;
}

TEST(TrackerKm, EmptyAndPaddedShapes)
{
    EXPECT_TRUE(km_max_match(Matrix<int>(0, 0)).empty());
    EXPECT_TRUE(km_max_match(Matrix<int>(0, 3)).empty());
    EXPECT_TRUE(km_max_match(Matrix<int>(4, 0)).empty());

    Matrix<int> padded(0, 3);
    padded.make_square();
    EXPECT_EQ(km_max_match(padded), identity(3));

    // The solver works on square matrices only; anything else is refused
    // rather than indexed out of range.
    EXPECT_TRUE(km_max_match(from_rows({{1, 2, 3}, {4, 5, 6}})).empty());
    EXPECT_TRUE(km_max_match(from_rows({{1, 2}, {3, 4}, {5, 6}})).empty());
}

TEST(TrackerKm, UpdateSlackKeepsFirstRowOnTie)
{
    const Matrix<int> w = from_rows({{10, 4}, {10, 8}});
    const std::vector<int> lx = {10, 10};
    const std::vector<int> ly = {0, 0};
    std::vector<int> slack(2, INT_MAX);
    std::vector<long> slack_row(2, -1);

    // The slack of a column is lx[row] + ly[column] - weight, kept at its minimum over the rows
    // seen. Row 0 gives 10 - 10 = 0 and 10 - 4 = 6, both below the INT_MAX start. Row 1 then gives
    // 0 and 2, so only column 1 changes hands.
    km_update_slack(0, slack, slack_row, w, lx, ly);
    EXPECT_EQ(slack, (std::vector<int>{0, 6}));
    EXPECT_EQ(slack_row, (std::vector<long>{0, 0}));

    km_update_slack(1, slack, slack_row, w, lx, ly);
    EXPECT_EQ(slack, (std::vector<int>{0, 2}));
    EXPECT_EQ(slack_row, (std::vector<long>{0, 1})); // column 0 tied: row 0 keeps it
}

// Each entry of cols must be a valid column, since a negative one would become a huge index in the
// cast.
long long total(const Matrix<int> &w, const std::vector<long> &cols)
{
    long long sum = 0;
    for (size_t i = 0; i < cols.size(); ++i)
        sum += w(i, static_cast<size_t>(cols[i]));
    return sum;
}

// next_permutation visits all n! orders only when it starts from the sorted one, and the do-while
// scores that first order too. The start value is LLONG_MIN because with negative weights even the
// best total is below zero.
long long best_by_permutations(const Matrix<int> &w)
{
    std::vector<long> perm = identity(w.rows());
    long long best = LLONG_MIN;
    do {
        best = std::max(best, total(w, perm));
    } while (std::next_permutation(perm.begin(), perm.end()));
    return best;
}

// Independent check of optimality: the assignment's total equals the best
// total over all permutations. Narrow value ranges force many ties, wide
// ones and negative weights exercise the label updates.
TEST(TrackerKm, MatchesExhaustiveSearch)
{
    struct Range {
        int lo;
        int hi;
    };
    const Range ranges[] = {{0, 1}, {0, 3}, {0, 100}, {-50, 100}, {-1000, -1}};
    std::mt19937 rng(20240607u);
    for (const Range &r : ranges) {
        // The number of values in the closed range: -50..100 gives 151, and a remainder of 0..150
        // added to -50 covers it exactly.
        const uint32_t span = static_cast<uint32_t>(r.hi - r.lo + 1);
        for (size_t n = 1; n <= 7; ++n) {
            // The search grows as n!: 120 orders for n = 5 but 5040 for n = 7, hence fewer trials
            // for the larger sizes.
            const int trials = n <= 5 ? 60 : 15;
            for (int t = 0; t < trials; ++t) {
                Matrix<int> w(n, n);
                for (size_t i = 0; i < n; ++i)
                    for (size_t j = 0; j < n; ++j)
                        w(i, j) = r.lo + static_cast<int>(rng() % span);

                const std::vector<long> cols = km_max_match(w);
                ASSERT_EQ(cols.size(), n);
                std::vector<long> sorted = cols;
                std::sort(sorted.begin(), sorted.end());
                // Has to pass before total() runs, because a repeated or invalid column would make
                // the sum meaningless.
                ASSERT_EQ(sorted, identity(n)) << "not a permutation";
                ASSERT_EQ(total(w, cols), best_by_permutations(w))
                    << "n " << n << " range " << r.lo << ".." << r.hi << " trial " << t;
            }
        }
    }
}

// Assignments of random matrices of every size up to 20, with values from
// ranges narrow enough for many ties of equal totals and wide enough for
// none, negative values included: every column of every result pinned by hash.
TEST(TrackerKuhnMunkres, AssignmentsOverRandomMatricesArePinned)
{
    // The standard fixes the output of mt19937 for a given seed, and the plain remainder below
    // keeps the values the same across library implementations. The order of the draws matters as
    // well: changing the sizes, ranges, trials or loop order changes the hash.
    std::mt19937 rng(31);
    const struct {
        int lo, hi;
    } ranges[] = {{0, 1}, {0, 3}, {0, 100}, {-50, 50}, {0, 1000000}};
    PinnedHash hash;
    for (size_t n = 1; n <= 20; ++n) {
        for (const auto &r : ranges) {
            for (int t = 0; t < 6; ++t) {
                Matrix<int> w(n, n);
                const uint32_t span = static_cast<uint32_t>(r.hi - r.lo + 1);
                for (size_t i = 0; i < n; ++i)
                    for (size_t j = 0; j < n; ++j) w(i, j) = r.lo + static_cast<int>(rng() % span);
                const std::vector<long> cols = km_max_match(w);
                hash.Add(cols.size());
                for (long c : cols) hash.Add(c);
            }
        }
    }
    // Covers 20 sizes x 5 ranges x 6 trials = 600 matrices. A different choice among equally good
    // assignments changes the hashed columns even though the totals stay optimal.
    EXPECT_EQ(hash.value(), 0xcd83da333fb1c245ull);
}

} // namespace
