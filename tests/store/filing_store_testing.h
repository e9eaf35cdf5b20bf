// Test support of the filing store: each test gets a fresh store over a
// temporary folder (the data folder and the desktops), the templates the
// build made as the program folder's "db", message boxes answered by script,
// and a document import that registers a file as a plain row.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "store/filing_store.h"
#include "tests/store/media_testing.h"

namespace fstest {

// "Z:\tmp\..." for a POSIX path (CP932).
std::string WinPath(const std::string& posix);
void MakeFile(const std::string& posix, const std::string& content = "x");
void MakeDir(const std::string& posix);
bool PosixExists(const std::string& posix);
// Sets the hidden, system or temporary attribute through the file layer.
void SetAttributes(const std::string& posix, DWORD attributes);

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::string& Root() const { return m_root; }
  // The POSIX path of a name below the test's folder (the name is CP932, as
  // the literals of the tests are).
  std::string Px(const std::string& relative) const;
  std::string Win(const std::string& relative) const { return WinPath(Px(relative)); }
  CFilingStore& Store() { return *m_store; }
  CDesktopDb& Db() { return m_store->Db(); }

  // Registers the folder (relative to Root, made when missing) as a local
  // desktop with a fresh local file name; its number.
  LONG AddLocalDesktop(const std::string& relative);
  // Registers a desktop of another place whose main file is `mainPath`.
  LONG AddDesktop(LONG kind, const std::string& mainPath, LONG mediaId = 0,
                  const std::string& volume = "");
  // Opens the desktop and adds its root row when it has none; its record.
  FolderRecord OpenWithRoot(LONG kind, LONG number);
  // The record of a folder below the current desktop (kind of the same
  // place), not yet matched with its row.
  FolderRecord FolderOf(const std::string& path) const;

  // "Title.Ext" of every row of the folder that is not a stack, sorted.
  std::vector<std::string> ItemNames(LONG folderNo);
  // Every FolderMST path of the current desktop, sorted.
  std::vector<std::string> FolderPaths();
  // Adds a row for a file of the folder, as the import would.
  LONG AddItemRow(LONG folderNo, const std::string& name, LONG mother = 0, LONG page = 0);

  // The texts of the message boxes shown since the last call.
  std::vector<std::string> Shown();

  // How many files the import hook registered.
  int m_imported = 0;

 private:
  std::string m_root;
  std::unique_ptr<CFilingStore> m_store;
};

}  // namespace fstest
