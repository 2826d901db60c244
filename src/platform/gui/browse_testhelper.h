// The record editor's and the browse's tests' common ground: a GUI fixture with a shared table
// ART.DBF of three articles (ART_LEI, BEZEICH, PREIS) in a folder of its own, deleted rows hidden.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/gui/gui_testhelper.h"
#include "platform/table/table.h"

namespace qvrx::gui::testing {

class ArticleTableFixture : public GuiFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path dir, path;
    std::unique_ptr<table::Table> t;
};

}  // namespace qvrx::gui::testing
