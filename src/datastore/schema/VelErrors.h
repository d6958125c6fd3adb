// The data store's own errors. Clients match on the codes and may match on the texts, so neither ever changes.
#pragma once

#include "KorException.h"

namespace vel {

// Syntax errors. Their texts come from the lexer or the parser.
inline constexpr std::int32_t ErrCodeQueryLexer = 51002;
// ErrQueryTooDeepForSqlite below shares this code, so a client that matches on codes handles a
// condition that is nested too deeply like one that the parser refused. Only the text tells the
// two apart.
inline constexpr std::int32_t ErrCodeQueryParser = 51003;
// Item type strings have a pair of codes of their own, so the code alone tells which of the two
// languages the faulty text was in.
inline constexpr std::int32_t ErrCodeItemTypeLexer = 51011;
inline constexpr std::int32_t ErrCodeItemTypeParser = 51012;
// A condition that the parser takes, but SQLite would not.
inline constexpr KorErrorText ErrQueryTooDeepForSqlite{ErrCodeQueryParser, u"nested too deeply"};

// UnknownTypeError below builds this one and adds the unknown name.
inline constexpr KorErrorText ErrInvalidSchematype{51004, u"Invalid schematype."};
inline constexpr KorErrorText ErrBareProperty{
    51005, u"Bare properties not allowed in query string. Use 'schematype.property'"};
inline constexpr KorErrorText ErrDistinctWithAllProperties{51007,
                                                           u"Invalid use of distict and '*' in Itemtype parameter."};
// ReadPropertyType raises this with the refused word attached as "strSchemaType".
inline constexpr KorErrorText ErrInvalidSchemaDatatype{51008, u"Invalid schema datatype."};
// CheckDatabaseVersion raises this for a store older than the component, except for a version that
// it can simply stamp anew. The details give both versions and the path of the database.
inline constexpr KorErrorText ErrIncompatibleDatabaseVersion{51009, u"Incompatible database version."};
inline constexpr KorErrorText ErrUnknownItemtypeOrProperty{51014, u"Unknown Itemtype or property"};
inline constexpr KorErrorText ErrInvalidItemTypeSpecifier{51015, u"Inavlid specifier in item type string"};
// The text is the same for every cause. What went wrong stands in the "Reason" that SchemaXmlError
// adds.
inline constexpr KorErrorText ErrInvalidSchemaXml{51016, u"Invalid schema xml."};
inline constexpr KorErrorText ErrUnknownInheritanceItemType{51017, u"Unknown ItemType in schema xml inheritance rule."};
inline constexpr KorErrorText ErrDuplicatePropertyInAspect{51018, u"Duplicate property definition in aspect."};
inline constexpr KorErrorText ErrRedefiningCoreSchematype{51019,
                                                          u"re-defining core schematype by client is not allowed."};
// Only root types are checked for this, and an inherited GUID property counts as well as one of
// the type's own.
inline constexpr KorErrorText ErrNoGUIDForRootSchematype{51020, u"No GUID defined for root schematype."};
// The "ItemType" detail names the type that tried to inherit, not the aspect.
inline constexpr KorErrorText ErrInheritFromAspect{51021, u"Trying to inherit from aspect."};
// MergeProperty raises this when two declarations of a property differ in type, in nullability or
// in a default that was already set.
inline constexpr KorErrorText ErrPropertyDefinitionConflict{51022,
                                                            u"Property definition conflicts with existing property."};
inline constexpr KorErrorText ErrPropertyDefinedInAspect{51023, u"Property is already defined in an aspect."};
inline constexpr KorErrorText ErrMissingNotNullProperty{51024, u"Item is missing a not-NULL property."};
inline constexpr KorErrorText ErrPropertyTypeMismatch{51025, u"Property type mismatch between schema and item."};
inline constexpr KorErrorText ErrFavorSpeedOnDefaultStore{
    51026, u"Favor speed over robustness flag not allowed on default data store."};
inline constexpr KorErrorText ErrRelativePathsNotAllowed{
    51027,
    u"It is not allowed to request to use relative file paths for a data store that already has been used with "
    u"absolute file paths."};
inline constexpr KorErrorText ErrUnsupportedPropertyType{51028, u"Unsupported property type."};
inline constexpr KorErrorText ErrFileCorrupt{51030, u"File is corrupt."};
inline constexpr KorErrorText ErrLikeOnRelativePath{
    51031, u"LIKE query is not supported with path properties in relative path datastores."};
inline constexpr KorErrorText ErrTargetDriveFull{51032, u"Local target memory drive doesn't have enough memory."};
inline constexpr KorErrorText ErrItemNotInRootTable{
    51033, u"Failed to update item properties because item does not exist in schema root table."};
inline constexpr KorErrorText ErrDriveLetterUpdateFailed{
    51034, u"Failed to update drive letter case for URI and FolderPath properties."};
// The clean-up steps in CVelSchemaHandler each catch whatever fails inside them and raise their
// own error through KorCaught().Then, so this code covers any failure within ClearOrphanRows.
inline constexpr KorErrorText ErrClearOrphanRowsFailed{51035, u"Failed to clear the Orphan rows from File table."};
inline constexpr KorErrorText ErrControlledFlagUpdateFailed{51036, u"Failed to update the DatastoreControlled flag."};
inline constexpr KorErrorText ErrRemoveNonFileItemsFailed{
    51037, u"Failed to remove non file items like album,tag from File table."};
inline constexpr KorErrorText ErrSoftDeleteNotEnabled{
    51038, u"Soft delete feature is not enabled as deleted dataStore is not initialized."};
// Comes with "SchemaType" alone when the index lists no properties. Otherwise a second detail,
// "Property" or "Collation", gives the entry at fault as the schema spells it.
inline constexpr KorErrorText ErrInvalidIndexDefinition{51039, u"Invalid index definition in schema."};
inline constexpr KorErrorText ErrDeletedStoreInitFailed{51040, u"Deleted datastore initialization failed."};
inline constexpr KorErrorText ErrFromDateAfterToDate{51042, u"From date/time is after the to date/time value."};
inline constexpr KorErrorText ErrColumnOutOfRange{51043, u"Database column out of range."};
inline constexpr KorErrorText ErrInvalidSchemaName{
    51044, u"Invalid name defined in schema. Name must start with an alpha character."};
inline constexpr KorErrorText ErrRemoveDuplicateAspectsFailed{51045, u"Failed to remove duplicate aspects entries."};
inline constexpr KorErrorText ErrFilePathTooLong{51046, u"File path is too long."};
inline constexpr KorErrorText ErrColumnTypeMismatch{
    51047, u"Type of column present in database does not match with given data type in schema."};
inline constexpr KorErrorText ErrNoWatchFolders{51048, u"There are no watch folder set for this database"};

// `where` has to stay a default argument: std::source_location::current() is then evaluated at the
// call, so the error carries the place that found the unknown type and not this helper.
inline CKorException UnknownTypeError(StringView name, std::source_location where = std::source_location::current()) {
    return KorError(ErrInvalidSchematype, where).With(u"strItemType", name);
}

// The exception is returned and not thrown, so a caller can add details before it throws.
// CVelSchemaBuilder::Link, for one, adds the "ItemType".
inline CKorException SchemaXmlError(StringView reason, std::source_location where = std::source_location::current()) {
    return KorError(ErrInvalidSchemaXml, where).With(u"Reason", reason);
}

}  // namespace vel
