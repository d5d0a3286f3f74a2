/*
 * Spells out the table definitions as short text rows and turns them into TableSchema objects on
 * first use. AllSchemas builds the list once, by way of Build, which splits a row's field text at
 * white space and hands the pieces to ParseField. SchemaOf looks a table up in that same list, so
 * both give references that stay good until the program ends. A mistake in a row therefore shows
 * at the first call of either function, as an exception, and not when the program is compiled.
 */
#include "store/schemas.h"

#include <algorithm>
#include <sstream>

namespace fitting::store {

namespace {

// One table per row. Fields are "name:type", the type being I Integer,
// H Smallint, W Word, F Float, B Boolean, D Date, T DateTime, S<n> String(n),
// M Memo, X Blob; a trailing "*" marks a calculated field.
struct Row {
  // Matched without regard to case by SchemaOf, so two rows must not differ in case alone: the
  // first would hide the second.
  const char* name;
  TableKind kind;
  // Empty when the table shares no connection. TableFiles keys connections by group and folder, so
  // tables of one group can be saved in one transaction.
  const char* group;
  // Names and types parted by white space. Their order fixes the position of each value in a row
  // and of the columns in a new table file.
  const char* fields;
  // Field names joined by semicolons, whose case may differ from the field list ("sideid" for
  // "SideID"). It may instead name an entry of indexes, as clientdata_ does with
  // "clientdata_Index1", or be empty, as for tworkorder_.
  const char* key;
  std::vector<IndexDef> indexes;
};

// Serial numbers are kept 11 characters wide: a serial text can be a negative
// 32-bit number.
const Row kTables[] = {
    {"counter_", TableKind::User, "clients", "counter:I type_:I", "type_", {}},
    {"newclient_",
     TableKind::User,
     "clients",
     "clientidno:I lastname:S20 firstname:S20 phonenumber:S20 notes:M otherphone:S15 accountno:S10 address:S50 "
     "city:S25 prov:S10 postalcode:S11 mi_new:S8 dob:D computer_id:I*",
     "lastname",
     {{"lastnameA", "lastname", "", true},
      {"lastnameD", "lastname", "lastname", true},
      {"firstnameA", "firstname", "", true},
      {"firstnameD", "firstname", "firstname", true},
      {"phoneA", "phonenumber", "", true},
      {"phoneD", "phonenumber", "phonenumber", true},
      {"accountA", "accountno", "", true},
      {"accountD", "accountno", "accountno", true}}},
    {"clientdata_",
     TableKind::User,
     "clients",
     "sessiondate:T sessionname:S35 clientidno:I rserialno:S11 lserialno:S11 patientdata:X MRFlag:B "
     "sessdate_asfloat:F",
     "clientdata_Index1",
     {{"clientdata_Index1", "clientidno;sessdate_asfloat", "clientidno;sessdate_asfloat", false}}},
    {"p_email_", TableKind::User, "clients", "clientidno:I email:S30", "clientidno", {}},
    {"tclient_details_", TableKind::User, "clients", "clientidno:I gender:H", "clientidno", {}},
    {"notes4patient_", TableKind::User, "clients", "clientidno:I notes:M", "clientidno", {}},
    {"conflict_", TableKind::User, "clients", "clientidno:I original_value:I", "clientidno", {}},
    {"newdata_",
     TableKind::User,
     "clients",
     "clientidno:I SideID:I TypeID:I IndexID:I value:I",
     "clientidno;sideid;typeid;indexid",
     {}},
    {"tnereldatalog_",
     TableKind::User,
     "clients",
     "clientidno:I sessiondate:T index:I event:S1 time:I mem:I vc_pos:I lobattime:I sessdate_asfloat:F",
     "clientidno;sessiondate",
     {}},
    {"tmasternereldl_",
     TableKind::User,
     "clients",
     "clientidno:I sessdate_asfloat:F sessiondate:T",
     "tmasternereldl_Index1",
     {{"tmasternereldl_Index1", "clientidno;sessdate_asfloat", "clientidno;sessdate_asfloat", false}}},
    {"taccount_",
     TableKind::User,
     "accounts",
     "shipto:S15 BillTo:S15 ADDRESS1:S50 ADDRESS2:S50 CITY:S20 STATE:S2 zip:S11 accountname:S50 acctaut:I",
     "shipto",
     {}},
    {"tprofessional_", TableKind::User, "accounts", "professional:S20 phone:S20 email:S30 acctaut:I", "acctaut", {}},
    {"tworkorder_",
     TableKind::User,
     "accounts",
     "WORKORDERNO:S15 USERAUT:I ORDERDATE:T PROFESSIONAL:S20 acctaut:I sessiondate:T notes:M engravedname:S30 "
     "fitdate:D WOTYPE:I shipto:S15*",
     "",
     {}},
    {"twoitem_",
     TableKind::User,
     "accounts",
     "WORKORDERNO:S15 side:I TYPECODE:I ITEMCODE:I",
     "WORKORDERNO;side;Typecode;itemcode",
     {}},
    {"twochange_", TableKind::User, "accounts", "WORKORDERNO:S15 sidetodo:S2 whattodo:S60", "workorderno", {}},
    {"twoserno_", TableKind::User, "accounts", "WORKORDERNO:S15 sernoL:S15 sernoR:S15", "WORKORDERNO", {}},
    {"repairitem_", TableKind::User, "", "name:S40 R:B L:B sortview:F itemcode:I", "sortview", {}},
    {"recase_", TableKind::User, "", "name:S40 R:B L:B sortview:F itemcode:I", "sortview", {}},
    {"response_", TableKind::User, "", "name:S40 R:B L:B sortview:F itemcode:I dbcode:S10", "sortview", {}},
    {"fit_", TableKind::User, "", "name:S40 R:B L:B sortview:F itemcode:I dbcode:S10", "sortview", {}},
    {"adjust_", TableKind::User, "", "name:S40 R:B L:B sortview:F itemcode:I dbcode:S10", "sortview", {}},
    {"other_", TableKind::User, "", "name:S40 R:B L:B sortview:F itemcode:I dbcode:S10", "sortview", {}},

    {"label_",
     TableKind::Reference,
     "",
     "COMPANYIDNO:I LANGIDNO:I Code:I item:S80 English:S80*",
     "COMPANYIDNO;LANGIDNO;code",
     {}},
    {"errorhin_",
     TableKind::Reference,
     "",
     "COMPANYIDNO:I LANGIDNO:I Code:I item:S255 English:S255*",
     "COMPANYIDNO;LANGIDNO;Code",
     {}},
    {"lang_", TableKind::Reference, "", "COMPANYIDNO:I IDNO:I Name:S30 english:H", "COMPANYIDNO;IDNO", {}},
    {"tsitem_",
     TableKind::Reference,
     "",
     "COMPANYIDNO:I LANGIDNO:I TYPEIDNO:I IDNO:I SortView:F Name:S40 inactiveflag:H english_name:S50*",
     "COMPANYIDNO;LANGIDNO;TYPEIDNO",
     {}},
    {"tsrelate_",
     TableKind::Reference,
     "",
     "COMPANYIDNO:I MT1:I MI1:I MT2:I MI2:I MT3:I MI3:I MT4:I MI4:I DT:I DI:I SORTVIEW:F FDEFAULT:H INACTIVEFLAG:H "
     "name:S50*",
     "",
     {}},
    {"tscolor_", TableKind::Reference, "", "COMPANYIDNO:I code:I color:I", "COMPANYIDNO;code", {}},
    {"tsrange_",
     TableKind::Reference,
     "",
     "COMPANYIDNO:I modcode:I techcode:I circode:I Maximum:S33 Minimum:S33",
     "COMPANYIDNO;modcode;techcode;circode",
     {}},
    {"tsrangemid_",
     TableKind::Reference,
     "",
     "COMPANYIDNO:I modcode:I techcode:I circode:I middle:S33",
     "COMPANYIDNO;modcode;techcode;circode",
     {}},
    {"tsall_range_", TableKind::Reference, "", "companyidno:I id:S16 minormax:H index:H val:I", "id;minormax", {}},
    {"tsmodimg_",
     TableKind::Reference,
     "",
     "COMPANYIDNO:I modcode:I techcode:I colorcode:I side:I imagename:S50 image:X",
     "COMPANYIDNO;modcode;techcode;colorcode;side",
     {}},
    {"tcds_",
     TableKind::Reference,
     "",
     "COMPANYIDNO:I LANGIDNO:I graphicIDNo:I image:X",
     "COMPANYIDNO;LANGIDNO;graphicIDNo",
     {}},
    {"tscircdesc_",
     TableKind::Reference,
     "",
     "COMPANYIDNO:I LANGIDNO:I code:I description:M",
     "COMPANYIDNO;LANGIDNO;code",
     {}},
    {"tsclienthint_",
     TableKind::Reference,
     "",
     "COMPANYIDNO:I LANGIDNO:I Code:I item:S80 English:S80*",
     "COMPANYIDNO;LANGIDNO;code",
     {}},
    {"tsmicrecval_",
     TableKind::Reference,
     "",
     "companyidno:I micrectypeidno:I idno:I index:H val:F",
     "COMPANYIDNO;micrectypeidno;idno;index",
     {}},
    {"fitwizcat_",
     TableKind::Reference,
     "",
     "Name:S45 COMPANYIDNO:I LANGIDNO:I Code:I English:S45*",
     "COMPANYIDNO;LANGIDNO;code",
     {}},
    {"fwitem_",
     TableKind::Reference,
     "",
     "Name:S45 COMPANYIDNO:I LANGIDNO:I CatCode:I ItemCode:I English:S45*",
     "COMPANYIDNO;LANGIDNO;catcode;itemcode",
     {}},
    {"fwitmdetail_",
     TableKind::Reference,
     "",
     "COMPANYIDNO:I LANGIDNO:I catcode:I itemcode:I detailcode:I Name:S45 English:S45*",
     "COMPANYIDNO;LANGIDNO;catcode;itemcode;detailcode",
     {}},
    {"fwtargmod_",
     TableKind::Reference,
     "",
     "COMPANYIDNO:I c0:F c1:F c2:F c3:F c4:F c5:F c6:F c7:F c8:F c9:F c10:F catcode:I itemcode:I detailcode:I "
     "targetcode:I",
     "COMPANYIDNO;catcode;itemcode;detailcode;targetcode",
     {}},
    {"fwqelparams_",
     TableKind::Reference,
     "",
     "COMPANYIDNO:I catcode:I itemcode:I detailcode:I circcode:I paramindex:I paramname:S20 val:I isDelta:H",
     "COMPANYIDNO;catcode;itemcode;detailcode;circcode;paramindex",
     {}},
    {"tad_info_",
     TableKind::Reference,
     "",
     "COMPANYIDNO:I circ_code:I NameTag:S30 Value:S40",
     "COMPANYIDNO;circ_code;NameTag",
     {}},

    {"clntwoitem_", TableKind::Memory, "", "WORKORDERNO:S15 side:I TYPECODE:I ITEMCODE:I", "", {}},
    {"texceed_range_", TableKind::Memory, "", "side:W mod:I tech:I circ:I", "side;mod;tech;circ", {}},
    {"tGood_Range_", TableKind::Memory, "", "side:W mod:I tech:I circ:I", "side;mod;tech;circ", {}},
    {"cds_tips", TableKind::Memory, "", "code:I Name:S40", "code;Name", {}},
    {"cds_tag_", TableKind::Memory, "", "id:I tag:I", "id;tag", {}},
};

// Reads one "name:type" entry: "lastname:S20" gives a String of size 20, "computer_id:I*" a
// calculated Integer. The entry must have a colon with a type letter after it, since the code
// looks at the first character of the type without testing for an empty one.
FieldDef ParseField(std::string_view field) {
  const auto colon = field.rfind(':');
  FieldDef f;
  f.name = std::string(field.substr(0, colon));
  std::string_view type = field.substr(colon + 1);
  // The star stands after the size, so it comes off first: "S80*" sets calculated and leaves
  // "S80". Table files leave such fields out, so adding or removing a star changes which columns a
  // file must have.
  if (!type.empty() && type.back() == '*') {
    f.calculated = true;
    type.remove_suffix(1);
  }
  // Letters are upper case only, and just the first one counts; characters after it are ignored
  // except for the size of a String.
  switch (type.front()) {
    case 'I': f.type = FieldType::Integer; break;
    case 'H': f.type = FieldType::Smallint; break;
    case 'W': f.type = FieldType::Word; break;
    case 'F': f.type = FieldType::Float; break;
    case 'B': f.type = FieldType::Boolean; break;
    case 'D': f.type = FieldType::Date; break;
    case 'T': f.type = FieldType::DateTime; break;
    case 'M': f.type = FieldType::Memo; break;
    case 'X': f.type = FieldType::Blob; break;
    case 'S':
      f.type = FieldType::String;
      // A missing number makes std::stoi throw std::invalid_argument, not StoreError, and a number
      // followed by other characters is cut off at the first of them.
      f.size = std::stoi(std::string(type.substr(1)));
      break;
    // An unknown letter stops the whole list from being built, so no table can be looked up while
    // such a row is there.
    default: throw StoreError("bad field type in " + std::string(field));
  }
  return f;
}

// Keeps the order of kTables, on which the promise in the header that user tables come first
// rests; a new user table has to go above the reference tables.
std::vector<TableSchema> Build() {
  std::vector<TableSchema> out;
  for (const Row& r : kTables) {
    TableSchema s;
    s.def.name = r.name;
    s.def.key = r.key;
    s.def.indexes = r.indexes;
    // White space ends an entry, so a field text split over several literals needs a blank at each
    // join. Without it "address:S50" and "city:S25" would run together as "address:S50city:S25"
    // and parse, without an error, as one field "address:S50city" of size 25.
    std::istringstream in(r.fields);
    for (std::string field; in >> field;) s.def.fields.push_back(ParseField(field));
    s.kind = r.kind;
    s.group = r.group;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

// The language runs Build at the first call, once even if threads call together. If Build throws,
// the list stays unmade and the next call tries again.
const std::vector<TableSchema>& AllSchemas() {
  static const std::vector<TableSchema> schemas = Build();
  return schemas;
}

// A walk through the list, which is short; the reference returned points into it and may be kept.
const TableSchema& SchemaOf(std::string_view table) {
  const auto& all = AllSchemas();
  auto it = std::find_if(all.begin(), all.end(), [&](const TableSchema& s) { return SameName(s.def.name, table); });
  if (it == all.end()) throw StoreError("No table '" + std::string(table) + "'");
  return *it;
}

}  // namespace fitting::store
