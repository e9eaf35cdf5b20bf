/*
 * Turns texts into word counts, weighs the words and groups documents by the likeness of their
 * weight vectors. WriteCodeFile leaves the counts on disk for Normalize, whose totals BuildVectors
 * needs; LoadVectors can stand in for both when the saved vectors are current. Either way the
 * vectors must be filled before Cluster runs, and Cluster must run before ClusterKeys. The ids and
 * vectors share one order of documents, and the index in a vector entry points into both the term
 * list and a centre.
 */
#include "output/classify_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "output/keyword_extract.h"
#include "platform/fs/fileapi.h"

namespace {

bool ReadText(const std::string& path, std::string& text) {
  text.clear();
  HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char buffer[65536];
  DWORD read = 0;
  bool ok = true;
  // A successful read of 0 bytes is the end of the file. A failed read leaves ok false, so a
  // partial text is not taken for a whole one.
  while ((ok = ReadFile(file, buffer, sizeof buffer, &read, nullptr) != FALSE) && read > 0)
    text.append(buffer, read);
  CloseHandle(file);
  return ok;
}

bool WriteText(const std::string& path, const std::string& text) {
  HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == text.size();
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    parts.push_back(line.substr(start, tab - start));
  parts.push_back(line.substr(start));
  return parts;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

// The sorted map writes the terms in a fixed order. A text without nouns leaves an empty file,
// which Normalize accepts as a document without terms.
bool CClassifyModel::WriteCodeFile(const std::string& workDir, LONG id, const std::string& text) {
  std::map<std::string, int> counts;
  for (const std::string& term : ExtractNounTerms(text)) ++counts[term];
  std::string out;
  for (const auto& [term, count] : counts) out += term + "\t" + std::to_string(count) + "\n";
  return WriteText(workDir + "\\" + std::to_string(static_cast<long>(id)), out);
}

int CClassifyModel::TermIndex(const std::string& term) {
  // The number of known terms is offered as the index. emplace keeps the old index of a known
  // term, so m_terms grows for new ones alone and m_terms[index] gives the term back.
  auto [at, added] = m_termIndex.emplace(term, static_cast<int>(m_terms.size()));
  if (added) m_terms.push_back(term);
  return at->second;
}

bool CClassifyModel::Normalize(const std::string& workDir, const std::vector<LONG>& ids,
                               const ClassifyStep& step) {
  m_ids = ids;
  m_counts.assign(ids.size(), {});
  m_documentFrequency.clear();
  for (size_t i = 0; i < ids.size(); ++i) {
    if (step && step(static_cast<int>(i))) return false;
    std::string text;
    if (!ReadText(workDir + "\\" + std::to_string(static_cast<long>(ids[i])), text)) return false;
    for (const std::string& line : Lines(text)) {
      const std::vector<std::string> parts = SplitTabs(line);
      // Lines that are not a term with a positive count are passed over; they do not fail the
      // document.
      if (parts.size() != 2) continue;
      const int count = std::atoi(parts[1].c_str());
      if (count <= 0) continue;
      m_counts[i][parts[0]] += count;
    }
    // m_counts[i] holds a term once, so a noun occurring 7 times in the document adds 1 here.
    for (const auto& [term, count] : m_counts[i]) ++m_documentFrequency[term];
  }
  std::string link = std::to_string(ids.size()) + "\n";
  std::map<std::string, int> ordered(m_documentFrequency.begin(), m_documentFrequency.end());
  for (const auto& [term, df] : ordered) link += term + "\t" + std::to_string(df) + "\n";
  return WriteText(workDir + "\\doc.link", link);
}

bool CClassifyModel::BuildVectors(const std::string& workDir, const ClassifyStep& step) {
  const double n = static_cast<double>(m_ids.size());
  m_vectors.assign(m_ids.size(), {});
  m_termIndex.clear();
  m_terms.clear();
  std::string glx;
  for (size_t i = 0; i < m_ids.size(); ++i) {
    if (step && step(static_cast<int>(100 * i / std::max<size_t>(1, m_ids.size())))) return false;
    // A term in every document tells the groups nothing; a term in one
    // document alone joins it to no other.
    std::map<std::string, double> weights;
    double norm = 0;
    for (const auto& [term, count] : m_counts[i]) {
      const double df = m_documentFrequency[term];
      if (df < 2 || df >= n) continue;
      // With 4 documents, a term held by 2 of them and occurring 3 times in this one weighs (1 +
      // ln 3) * ln 2, about 1.45. The filter above keeps the second factor positive.
      const double w = (1.0 + std::log(static_cast<double>(count))) * std::log(n / df);
      weights[term] = w;
      norm += w * w;
    }
    norm = std::sqrt(norm);
    glx += std::to_string(static_cast<long>(m_ids[i]));
    for (const auto& [term, w] : weights) {
      // Unit length lets Cluster use a plain dot product as the cosine. A document with no term
      // left gets no weights but keeps its line and its place.
      const double unit = norm > 0 ? w / norm : 0;
      m_vectors[i].weights.emplace_back(TermIndex(term), unit);
      char number[32];
      std::snprintf(number, sizeof number, "%.9g", unit);
      glx += "\t" + term + "\t" + number;
    }
    // The weights come in order of the term text, but indexes follow first sight, so the entries
    // are sorted by index here.
    std::sort(m_vectors[i].weights.begin(), m_vectors[i].weights.end());
    glx += "\n";
  }
  return WriteText(workDir + "\\doc.glx", glx);
}

int CClassifyModel::LoadVectors(const std::string& workDir) {
  std::string text;
  m_ids.clear();
  m_vectors.clear();
  m_termIndex.clear();
  m_terms.clear();
  if (!ReadText(workDir + "\\doc.glx", text)) return 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> parts = SplitTabs(line);
    // An id followed by term and weight pairs gives an odd number of parts: one pair makes 3. An
    // even number is a malformed line, and the 0 returned makes the caller rebuild the vectors.
    if (parts.empty() || parts[0].empty() || parts.size() % 2 == 0) return 0;
    m_ids.push_back(static_cast<LONG>(std::atol(parts[0].c_str())));
    Vector vector;
    for (size_t p = 1; p + 1 < parts.size(); p += 2)
      vector.weights.emplace_back(TermIndex(parts[p]), std::atof(parts[p + 1].c_str()));
    std::sort(vector.weights.begin(), vector.weights.end());
    m_vectors.push_back(std::move(vector));
  }
  return static_cast<int>(m_ids.size());
}

int CClassifyModel::Cluster(int groups, const ClassifyStep& step) {
  m_clusters.clear();
  m_centres.clear();
  const size_t n = m_vectors.size();
  if (n == 0 || groups <= 0) return 0;
  // Each group starts from one document, so there can be no more groups than documents.
  const size_t k = std::min(static_cast<size_t>(groups), n);
  const size_t terms = m_terms.size();
  auto similarity = [&](size_t doc, const std::vector<double>& centre) {
    double s = 0;
    for (const auto& [index, w] : m_vectors[doc].weights)
      s += w * centre[static_cast<size_t>(index)];
    return s;
  };
  auto centreOf = [&](size_t doc) {
    std::vector<double> centre(terms, 0.0);
    for (const auto& [index, w] : m_vectors[doc].weights) centre[static_cast<size_t>(index)] = w;
    return centre;
  };
  // Seeds far apart: the first document, then each time the document
  // least like every seed so far.
  std::vector<double> best(n, -2.0);
  std::vector<std::vector<double>> centres;
  size_t seed = 0;
  for (size_t c = 0; c < k; ++c) {
    centres.push_back(centreOf(seed));
    size_t next = 0;
    double lowest = 3.0;
    for (size_t d = 0; d < n; ++d) {
      // best[d] is the likeness of document d to its nearest seed, and the lowest one gives the
      // next seed: of 1, 0.6 and 0.1 the third document is taken. The starting values -2 and 3 lie
      // outside the range of a cosine.
      best[d] = std::max(best[d], similarity(d, centres.back()));
      if (best[d] < lowest) {
        lowest = best[d];
        next = d;
      }
    }
    seed = next;
  }
  std::vector<size_t> assignment(n, 0);
  for (int round = 0; round < 30; ++round) {
    if (step && step(round)) return -1;
    bool moved = false;
    for (size_t d = 0; d < n; ++d) {
      size_t chosen = 0;
      double top = -2.0;
      for (size_t c = 0; c < centres.size(); ++c) {
        const double s = similarity(d, centres[c]);
        // The margin keeps rounding noise from shifting a document, and a tie goes to the lower
        // group. A document without weights scores 0 everywhere and so lands in group 0.
        if (s > top + 1e-12) {
          top = s;
          chosen = c;
        }
      }
      // The zeros first put into assignment are no real choice, so round 0 counts as moved and the
      // centres are recomputed at least once.
      if (round == 0 || assignment[d] != chosen) moved = true;
      assignment[d] = chosen;
    }
    if (!moved) break;
    for (auto& centre : centres) std::fill(centre.begin(), centre.end(), 0.0);
    for (size_t d = 0; d < n; ++d)
      for (const auto& [index, w] : m_vectors[d].weights)
        centres[assignment[d]][static_cast<size_t>(index)] += w;
    for (auto& centre : centres) {
      double norm = 0;
      for (double v : centre) norm += v * v;
      norm = std::sqrt(norm);
      // A group without documents, or with weightless ones alone, has a zero centre, which must
      // not be divided by 0.
      if (norm > 0)
        for (double& v : centre) v /= norm;
    }
  }
  for (size_t c = 0; c < centres.size(); ++c) {
    std::vector<LONG> members;
    for (size_t d = 0; d < n; ++d)
      if (assignment[d] == c) members.push_back(m_ids[d]);
    // An empty group is dropped from both lists, so that a position in m_clusters still finds its
    // centre in m_centres. The result can therefore be lower than k.
    if (members.empty()) continue;
    m_clusters.push_back(std::move(members));
    m_centres.push_back(std::move(centres[c]));
  }
  return static_cast<int>(m_clusters.size());
}

std::vector<std::string> CClassifyModel::ClusterKeys(size_t cluster, size_t count,
                                                     size_t bufferBytes) const {
  std::vector<std::string> keys;
  if (cluster >= m_centres.size()) return keys;
  const std::vector<double>& centre = m_centres[cluster];
  std::vector<size_t> order;
  for (size_t t = 0; t < centre.size(); ++t)
    if (centre[t] > 0) order.push_back(t);
  // Equal weights are ordered by the term text, so that the order of the keys does not hang on the
  // term indexes.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (centre[a] != centre[b]) return centre[a] > centre[b];
    return m_terms[a] < m_terms[b];
  });
  size_t bytes = 0;
  for (size_t t : order) {
    if (keys.size() >= count) break;
    // Stops at the first term that does not fit, without trying shorter ones. With 200 bytes, two
    // terms of 99 bytes take 2 * 100 and leave no room for a third.
    if (bytes + m_terms[t].size() + 1 > bufferBytes) break;
    bytes += m_terms[t].size() + 1;
    keys.push_back(m_terms[t]);
  }
  return keys;
}
