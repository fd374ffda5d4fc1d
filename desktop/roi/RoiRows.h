#pragma once
// Regions as rows of the records database: a shape becomes a DbRoi (points and alarm bands in the texts of
// region_text.h) and a stored row becomes a completed shape again. The saving and loading calls go through
// DatabaseManager's region operations and take its mutex there.
#include "RoiShape.h"
#include "database_manager.h"

#include <list>

namespace RoiRows {

DbRoi toRow(const Roi::Shape& shape);
// The row of the device's target region "T", under which records store their temperatures: an empty
// rectangle with the first alarm band (low, high]. It is never a region of a view.
constexpr const char* kTargetName = "T";
DbRoi targetRow(int low, int high);

// A completed shape for the row, green, with the row's name, points and alarm settings; empty when the
// row's kind has no class.
Roi::ShapePtr fromRow(const DbRoi& row, const std::shared_ptr<RoiDevice>& device);

// Updates the row found by device, preset and storedName, else inserts it.
bool saveRoi(DatabaseManager& db, int deviceId, int presetId, const QString& storedName, const Roi::ShapePtr& shape);
// Each under its own name; stops at the first failure.
bool saveRois(DatabaseManager& db, int deviceId, int presetId, const std::list<Roi::ShapePtr>& shapes);
// Appends one completed shape per active row. False without a device, when the query fails, or at the first
// row whose kind has no class (shapes already appended stay).
bool loadRois(DatabaseManager& db, const std::weak_ptr<RoiDevice>& device, int deviceId, int presetId,
              std::list<Roi::ShapePtr>& shapes);

} // namespace RoiRows
