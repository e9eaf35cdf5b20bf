// The classification by content: each document's nouns kept in a code file
// of the work folder, term weights (how often a noun occurs in the
// document, against how many documents hold it), one unit-length vector
// per document, and clustering into a given number of groups by cosine
// similarity, each group named by the heaviest terms of its centre.
//
// Files of the work folder (formats of this program): "<id>" the code file
// of a document ("term<TAB>count" lines), "doc.link" the document
// frequencies ("<documents>" then "term<TAB>documents" lines), "doc.glx"
// the vectors ("id<TAB>term<TAB>weight..." lines).
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win/wintypes.h"

// Called with the position reached; true asks to stop.
using ClassifyStep = std::function<bool(int position)>;

class CClassifyModel {
 public:
  // Analyses the text and writes the document's code file. False when the
  // file cannot be written.
  static bool WriteCodeFile(const std::string& workDir, LONG id, const std::string& text);

  // Reads the code files of the ids and the document frequencies; saves
  // "doc.link". False when a code file is unreadable or `step` stopped.
  bool Normalize(const std::string& workDir, const std::vector<LONG>& ids,
                 const ClassifyStep& step);
  // The weighted unit vectors of the normalised documents; saved as
  // "doc.glx". False when `step` stopped or the file cannot be written.
  bool BuildVectors(const std::string& workDir, const ClassifyStep& step);
  // The vectors saved by BuildVectors; the number of documents they hold
  // (0 when the file is missing or unreadable).
  int LoadVectors(const std::string& workDir);

  // Clusters the documents into at most `groups` groups; the number of
  // non-empty groups made, -1 when `step` stopped.
  int Cluster(int groups, const ClassifyStep& step);
  const std::vector<std::vector<LONG>>& Clusters() const { return m_clusters; }
  // At most `count` terms of a group's centre, heaviest first, whose
  // lengths with a NUL each fit in `bufferBytes`.
  std::vector<std::string> ClusterKeys(size_t cluster, size_t count = 5,
                                       size_t bufferBytes = 200) const;

  const std::vector<LONG>& Ids() const { return m_ids; }

 private:
  struct Vector {
    std::vector<std::pair<int, double>> weights;  // term index, weight; by term index
  };
  int TermIndex(const std::string& term);

  std::vector<LONG> m_ids;
  std::vector<std::unordered_map<std::string, int>> m_counts;  // per document
  std::unordered_map<std::string, int> m_documentFrequency;
  std::unordered_map<std::string, int> m_termIndex;
  std::vector<std::string> m_terms;
  std::vector<Vector> m_vectors;
  std::vector<std::vector<LONG>> m_clusters;
  std::vector<std::vector<double>> m_centres;
};
