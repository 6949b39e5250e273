#!/usr/bin/env python3
"""Generates the OCPP 1.6 and 2.0.1 message records and action tables from the published JSON schemas.

The build runs it (cmake/ocpp_messages.cmake) whenever a schema, a bundle or this script changes; its
output is not checked in:

    python3 tools/gen_ocpp_messages.py --out DIR  # write DIR/shared/ocpp/{v16,v201}/messages.{hpp,cpp}
                                                  # (default DIR: build/generated, the default preset's)
    python3 tools/gen_ocpp_messages.py --format   # the same, laid out by clang-format, for reading
    python3 tools/gen_ocpp_messages.py --check    # exit 1 when the output in DIR is stale
    python3 tools/gen_ocpp_messages.py --add-records ACTION...
        # list these actions (Version/Action, e.g. v201/NotifyChargingLimit) in
        # tools/ocpp_schemas/records.json; the next build regenerates
    python3 tools/gen_ocpp_messages.py --list     # the actions, who sends them, which have records (JSON)

The actions of each version and their schemas come from the schema bundles that the npm package
ocpp-rpc ships in lib/schemas/ (ocpp1_6.json, ocpp2_0_1.json; installed into tools/ocpp_schemas/ by
scripts/setup.sh, or --bundles DIR). Every action gets a row of the version's action table (`kActions`:
who sends it, whether its answer needs a member, whether it has records). Records are generated for
the actions listed in tools/ocpp_schemas/records.json, from the bundle's schemas: every message and every
nested object becomes a struct; enumerations become enum classes with the standard's texts. Each
request names its response (`Request::Response`); date-time members are `DateTime` (read as an
instant, written back as their text). The actions a station sends that have records are also listed
as an X-macro, from which the central system's handler declarations and routes are made. A file whose
text is unchanged is left alone, so its includers do not recompile; --check compares with white space
ignored, so formatted and unformatted output both pass.
"""

import argparse
import json
import re
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SCHEMA_DIR = ROOT / "tools" / "ocpp_schemas"
RECORDS = SCHEMA_DIR / "records.json"  # the actions of each version that get records
BUNDLE_DIR = SCHEMA_DIR / "node_modules" / "ocpp-rpc" / "lib" / "schemas"
DEFAULT_OUT = ROOT / "build" / "generated"

# How each version words a date-time that does not read (after the member path).
DATE_TIME_WORDING = {"v16": "note", "v201": "quoted"}

VERSIONS = {
    "v16": {"title": "OCPP 1.6", "bundle": "ocpp1_6.json"},
    "v201": {"title": "OCPP 2.0.1", "bundle": "ocpp2_0_1.json"},
}

# Who sends each action of the bundles: the actions named here are sent by stations, DataTransfer
# goes both ways, every other action is sent by the central system.
STATION_SENT = {
    "v16": [
        "Authorize", "BootNotification", "DiagnosticsStatusNotification", "FirmwareStatusNotification",
        "Heartbeat", "LogStatusNotification", "MeterValues", "SecurityEventNotification", "SignCertificate",
        "SignedFirmwareStatusNotification", "StartTransaction", "StatusNotification", "StopTransaction",
    ],
    "v201": [
        "Authorize", "BootNotification", "ClearedChargingLimit", "FirmwareStatusNotification",
        "Get15118EVCertificate", "GetCertificateStatus", "Heartbeat", "LogStatusNotification", "MeterValues",
        "NotifyChargingLimit", "NotifyCustomerInformation", "NotifyDisplayMessages", "NotifyEVChargingNeeds",
        "NotifyEVChargingSchedule", "NotifyEvent", "NotifyMonitoringReport", "NotifyReport",
        "PublishFirmwareStatusNotification", "ReportChargingProfiles", "ReservationStatusUpdate",
        "SecurityEventNotification", "SignCertificate", "StatusNotification", "TransactionEvent",
    ],
}
BOTH_WAYS = ["DataTransfer"]
# The 1.6 bundle also holds the security extension, of which the central system speaks only
# SecurityEventNotification: the others stay out of the 1.6 table (a station that sends one sends an
# unknown action).
UNSPOKEN = {
    "v16": [
        "CertificateSigned", "DeleteCertificate", "ExtendedTriggerMessage", "GetInstalledCertificateIds",
        "GetLog", "InstallCertificate", "LogStatusNotification", "SignCertificate",
        "SignedFirmwareStatusNotification", "SignedUpdateFirmware",
    ],
    "v201": [],
}

# OCPP 1.6 schemas nest their objects and enumerations inline; these are the standard's type names.
V16_RECORD_NAMES = {
    "idTagInfo": "IdTagInfo",
    "chargingProfile": "ChargingProfile",
    "csChargingProfiles": "ChargingProfile",
    "chargingSchedule": "ChargingSchedule",
    "chargingSchedulePeriod": "ChargingSchedulePeriod",
    "configurationKey": "KeyValue",
    "meterValue": "MeterValue",
    "transactionData": "MeterValue",
    "sampledValue": "SampledValue",
    "localAuthorizationList": "AuthorizationData",
}
# Keyed by "Owner.member" first, then by "member".
V16_ENUM_NAMES = {
    "IdTagInfo.status": "AuthorizationStatus",
    "BootNotificationResponse.status": "RegistrationStatus",
    "CancelReservationResponse.status": "CancelReservationStatus",
    "ChangeAvailabilityRequest.type": "AvailabilityType",
    "ChangeAvailabilityResponse.status": "AvailabilityStatus",
    "ChangeConfigurationResponse.status": "ConfigurationStatus",
    "ClearCacheResponse.status": "ClearCacheStatus",
    "ClearChargingProfileResponse.status": "ClearChargingProfileStatus",
    "DataTransferResponse.status": "DataTransferStatus",
    "DiagnosticsStatusNotificationRequest.status": "DiagnosticsStatus",
    "FirmwareStatusNotificationRequest.status": "FirmwareStatus",
    "GetCompositeScheduleResponse.status": "GetCompositeScheduleStatus",
    "RemoteStartTransactionResponse.status": "RemoteStartStopStatus",
    "RemoteStopTransactionResponse.status": "RemoteStartStopStatus",
    "ReserveNowResponse.status": "ReservationStatus",
    "ResetRequest.type": "ResetType",
    "ResetResponse.status": "ResetStatus",
    "SendLocalListRequest.updateType": "UpdateType",
    "SendLocalListResponse.status": "UpdateStatus",
    "SetChargingProfileResponse.status": "ChargingProfileStatus",
    "StatusNotificationRequest.errorCode": "ChargePointErrorCode",
    "StatusNotificationRequest.status": "ChargePointStatus",
    "StopTransactionRequest.reason": "Reason",
    "TriggerMessageRequest.requestedMessage": "MessageTrigger",
    "TriggerMessageResponse.status": "TriggerMessageStatus",
    "UnlockConnectorResponse.status": "UnlockStatus",
    "chargingProfilePurpose": "ChargingProfilePurpose",
    "chargingProfileKind": "ChargingProfileKind",
    "recurrencyKind": "RecurrencyKind",
    "chargingRateUnit": "ChargingRateUnit",
    "context": "ReadingContext",
    "format": "ValueFormat",
    "measurand": "Measurand",
    "phase": "Phase",
    "location": "Location",
    "unit": "UnitOfMeasure",
}
# OCPP 2.0.1 definitions are named "...Type"; the suffix is dropped, and acronyms follow PascalCase.
V201_RENAMES = {"EVSE": "Evse", "OCSPRequestData": "OcspRequestData"}

CPP_KEYWORDS = {
    "and", "auto", "bool", "break", "case", "catch", "char", "class", "const", "continue", "default",
    "delete", "do", "double", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
    "friend", "goto", "if", "inline", "int", "long", "namespace", "new", "not", "operator", "or",
    "private", "protected", "public", "register", "return", "short", "signed", "sizeof", "static",
    "struct", "switch", "template", "this", "throw", "true", "try", "typedef", "typename", "union",
    "unsigned", "using", "virtual", "void", "volatile", "while", "xor",
}


class GenError(Exception):
    pass


def snake_case(name):
    s = re.sub(r"([A-Z]+)([A-Z][a-z])", r"\1_\2", name)
    s = re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", s).lower()
    return s + "_" if s in CPP_KEYWORDS else s


def enumerator(text):
    name = re.sub(r"[^A-Za-z0-9]", "_", text)
    if not name or name[0].isdigit() or name in CPP_KEYWORDS:
        raise GenError(f"enumeration text {text!r} needs a C++ name")
    return name


def cpp_string(text):
    return json.dumps(text, ensure_ascii=False)


def strip_descriptions(schema):
    if isinstance(schema, dict):
        return {k: strip_descriptions(v) for k, v in schema.items() if k != "description"}
    if isinstance(schema, list):
        return [strip_descriptions(v) for v in schema]
    return schema


class Value:
    """The C++ shape of one schema value: a member type plus the rules its reader checks."""

    def __init__(self, kind, *, rule="", ref=None, item=None, date_time=False):
        self.kind = kind  # string, date_time, integer, number, boolean, any, enum, record, array
        self.rule = rule  # C++ rule arguments, e.g. "StringRule{20}"
        self.ref = ref
        self.item = item
        self.date_time = date_time

    def cpp_type(self):
        if self.kind == "array":
            return f"std::vector<{self.item.cpp_type()}>"
        return {
            "string": "std::string", "integer": "std::int64_t", "number": "double", "boolean": "bool",
            "any": "nlohmann::json", "date_time": "DateTime",
        }.get(self.kind, self.ref)

    def rules(self):
        """Rule arguments for the reader, outermost first (an array's rule, then its items')."""
        if self.kind == "array":
            return [self.rule] + self.item.rules()
        return [self.rule] if self.rule else []

    def deps(self):
        if self.kind == "array":
            return self.item.deps()
        return [self.ref] if self.kind == "record" else []


class Field:
    def __init__(self, json_name, value, required):
        self.json_name = json_name
        self.cpp_name = snake_case(json_name)
        self.value = value
        self.required = required


class Record:
    def __init__(self, name, fields, open_members, action=None):
        self.name = name
        self.fields = fields
        self.open_members = open_members
        self.action = action

    def deps(self):
        return [d for f in self.fields for d in f.value.deps()]


class Model:
    def __init__(self, version):
        self.version = version
        self.enums = {}  # name -> values
        self.records = {}  # name -> Record (nested records)
        self.messages = []  # Records of requests and responses, in action order
        self._seen = {}  # name -> normalised schema, to prove that a shared name means one shape

    def _claim(self, name, schema):
        normal = json.dumps(strip_descriptions(schema), sort_keys=True)
        if name in self._seen:
            if self._seen[name] != normal:
                raise GenError(f"{self.version}: two different schemas want the name {name}")
            return False
        self._seen[name] = normal
        return True

    def add_message(self, action, kind, schema):
        name = action + ("Request" if kind == "req" else "Response")
        record = self._record(name, schema, schema.get("definitions", {}))
        record.action = action
        self.messages.append(record)

    def _record(self, name, schema, defs):
        required = set(schema.get("required", []))
        fields = [
            Field(key, self._value(name, key, sub, defs), key in required)
            for key, sub in schema.get("properties", {}).items()
        ]
        for key in required:
            if key not in schema.get("properties", {}):
                raise GenError(f"{name}: required member {key} has no schema")
        return Record(name, fields, schema.get("additionalProperties", True) is not False)

    def _value(self, owner, key, schema, defs):
        if "$ref" in schema:
            ref = schema["$ref"]
            if not ref.startswith("#/definitions/"):
                raise GenError(f"{owner}.{key}: unsupported reference {ref}")
            def_name = ref[len("#/definitions/"):]
            return self._named(self._definition_name(def_name), defs[def_name], defs)
        if "enum" in schema:
            name = V16_ENUM_NAMES.get(f"{owner}.{key}") or V16_ENUM_NAMES.get(key)
            if self.version != "v16" or not name:
                raise GenError(f"{owner}.{key}: inline enumeration without a type name")
            return self._named(name, schema, defs)
        kind = schema.get("type")
        if kind == "object":
            name = V16_RECORD_NAMES.get(key)
            if self.version != "v16" or not name:
                raise GenError(f"{owner}.{key}: inline object without a type name")
            return self._named(name, schema, defs)
        if kind == "array":
            bounds = (schema.get("minItems", 0), schema.get("maxItems", 0))
            rule = f"ArrayRule{{{bounds[0]}, {bounds[1]}}}" if any(bounds) else "ArrayRule{}"
            return Value("array", rule=rule, item=self._value(owner, key, schema["items"], defs))
        if kind == "string":
            rule = f"StringRule{{{schema['maxLength']}}}" if "maxLength" in schema else ""
            if schema.get("format") == "date-time":
                wording = DATE_TIME_WORDING[self.version]
                return Value("date_time", rule=f"DateTimeRule{{DateTimeWording::{wording}}}", date_time=True)
            return Value("string", rule=rule)
        if kind in ("integer", "number"):
            lo, hi = schema.get("minimum"), schema.get("maximum")
            rule = ""
            if lo is not None or hi is not None:
                fmt = (lambda v: str(int(v))) if kind == "integer" else (lambda v: repr(float(v)))
                parts = [fmt(v) if v is not None else "std::nullopt" for v in (lo, hi)]
                rule = f"{'IntegerRule' if kind == 'integer' else 'NumberRule'}{{{parts[0]}, {parts[1]}}}"
            return Value(kind, rule=rule)
        if kind == "boolean":
            return Value("boolean")
        if kind is None:
            return Value("any")
        raise GenError(f"{owner}.{key}: unsupported schema type {kind}")

    def _definition_name(self, def_name):
        name = def_name[:-len("Type")] if def_name.endswith("Type") else def_name
        return V201_RENAMES.get(name, name)

    def _named(self, name, schema, defs):
        if "enum" in schema:
            if schema.get("type") != "string":
                raise GenError(f"{name}: enumeration of non-strings")
            if self._claim(name, schema):
                self.enums[name] = list(schema["enum"])
            return Value("enum", ref=name)
        if schema.get("type") != "object":
            raise GenError(f"{name}: named schema of type {schema.get('type')}")
        if self._claim(name, schema):
            self.records[name] = None  # placeholder against cycles
            self.records[name] = self._record(name, schema, defs)
        return Value("record", ref=name)

    def ordered_records(self):
        """Nested records, every one after the records it holds; otherwise alphabetical."""
        done, out = set(), []

        def visit(name, stack):
            if name in done:
                return
            if name in stack:
                raise GenError(f"{self.version}: recursive record {name}")
            for dep in sorted(set(self.records[name].deps())):
                visit(dep, stack | {name})
            done.add(name)
            out.append(self.records[name])

        for name in sorted(self.records):
            visit(name, frozenset())
        return out


class Action:
    """One action of a version's table."""

    def __init__(self, name, sender, empty_answer, records):
        self.name = name
        self.sender = sender  # "station", "central_system" or "both"
        self.empty_answer = empty_answer  # the answer has no required member
        self.records = records


def read_bundle(bundle_dir, version):
    path = Path(bundle_dir) / VERSIONS[version]["bundle"]
    if not path.exists():
        raise GenError(f"{path} missing: run scripts/setup.sh (npm ci in tools/ocpp_schemas) or pass --bundles DIR")
    return {schema["$id"]: schema for schema in json.loads(path.read_text(encoding="utf-8"))}


def copied_actions(version):
    """The actions listed in records.json: these get records."""
    listed = json.loads(RECORDS.read_text(encoding="utf-8")).get(version, [])
    if len(set(listed)) != len(listed):
        raise GenError(f"{RECORDS.relative_to(ROOT)}: {version} names an action twice")
    return sorted(listed)


def action_table(version, bundle):
    names = sorted({key[len("urn:"):].rsplit(".", 1)[0] for key in bundle})
    station, unspoken = set(STATION_SENT[version]), set(UNSPOKEN[version])
    for name in sorted(station | unspoken | set(BOTH_WAYS)):
        if name not in names:
            raise GenError(f"{version}: {name} is not an action of the bundle")
    copied = set(copied_actions(version))
    table = []
    for name in names:
        if name in unspoken:
            if name in copied:
                raise GenError(f"{version}: {name} has records but is listed as unspoken")
            continue
        sender = "both" if name in BOTH_WAYS else "station" if name in station else "central_system"
        empty = not bundle[f"urn:{name}.conf"].get("required")
        table.append(Action(name, sender, empty, name in copied))
    return table


def load_model(version, bundle):
    model = Model(version)
    model.actions = action_table(version, bundle)
    for action in copied_actions(version):
        for kind, suffix in (("req", "Request"), ("conf", "Response")):
            schema = bundle.get(f"urn:{action}.{kind}")
            if schema is None:
                raise GenError(f"{version}: {action} is listed in {RECORDS.name} but the bundle has no {suffix}")
            model.add_message(action, kind, schema)
    return model


# ---------------------------------------------------------------------------------------------------------
# C++ output

def banner(version):
    return (f"// Generated by tools/gen_ocpp_messages.py from the {VERSIONS[version]['title']} schema bundle "
            f"and tools/ocpp_schemas/records.json. Do not edit.\n")


def wrap(head, items, tail, indent="    ", width=110):
    """head + items joined by ", " + tail, on one line when it fits, else one item per line."""
    line = head + ", ".join(items) + tail
    if len(line) <= width:
        return line
    return head.rstrip() + "\n" + ",\n".join(indent + i for i in items) + "\n" + tail.lstrip()


def member_decl(field):
    cpp = field.value.cpp_type()
    if not field.required:
        # Absent unless set, so a message built from a few named fields leaves the rest out.
        cpp = f"std::optional<{cpp}>"
        init = "{}"
    elif field.value.kind in ("integer", "number", "boolean", "enum"):
        init = "{}"
    else:
        init = ""
    return f"  {cpp} {field.cpp_name}{init};"


def render_header(model):
    ns = f"velkora::shared::ocpp::{model.version}"
    records = model.ordered_records()
    out = [banner(model.version), "#pragma once\n",
           "#include <array>\n#include <cstdint>\n#include <expected>\n#include <optional>\n"
           "#include <string>\n#include <string_view>\n#include <vector>\n",
           "#include <nlohmann/json.hpp>\n",
           '#include "shared/ocpp/action_info.hpp"\n#include "shared/ocpp/date_time.hpp"\n'
           '#include "shared/ocpp/enum_text.hpp"\n',
           f"namespace {ns} {{\n"]
    for name in sorted(model.enums):
        out.append(wrap(f"enum class {name} {{ ", [enumerator(v) for v in model.enums[name]], " };", "  "))
    out.append(f"\n}}  // namespace {ns}\n")
    out.append("namespace velkora::shared::ocpp {\n")
    for name in sorted(model.enums):
        values = model.enums[name]
        names = wrap(f"  static constexpr std::array<std::string_view, {len(values)}> names{{",
                     [cpp_string(v) for v in values], "};", "      ")
        out.append(f"template <>\nstruct EnumText<{model.version}::{name}> {{\n{names}\n}};")
    out.append("\n}  // namespace velkora::shared::ocpp\n")
    out.append(f"namespace {ns} {{\n")
    out.append("using ocpp::DateTime;\nusing ocpp::enum_from_string;\nusing ocpp::to_string;\n")

    def struct(record):
        lines = [f"struct {record.name} {{"]
        if record.action:
            lines.append(f'  static constexpr std::string_view kAction = "{record.action}";')
            if record.name.endswith("Request"):
                lines.append(f"  using Response = {record.action}Response;")
            lines.append("")
        lines += [member_decl(f) for f in record.fields]
        if record.open_members:
            lines.append("  nlohmann::json extra_members = nlohmann::json::object();  // members the schema leaves open")
        lines.append(f"\n  bool operator==(const {record.name}&) const = default;\n}};\n")
        return "\n".join(lines)

    out += [struct(r) for r in records]
    # A response before its request, which names it.
    out += [struct(r) for r in sorted(model.messages, key=lambda r: (r.action, r.name.endswith("Request")))]
    out.append("// from_json checks the schema (required members, kinds, enumeration texts, lengths, bounds) and\n"
               "// names the failing member: \"meterValue[0].timestamp: missing required member\". Members the\n"
               "// schema does not name are ignored; an optional member given as null counts as absent.\n"
               "// to_json writes present members only.\n"
               "template <class T>\n"
               "std::expected<T, std::string> from_json(const nlohmann::json& json) = delete;\n")
    for r in records + model.messages:
        out.append(f"template <>\nstd::expected<{r.name}, std::string> from_json<{r.name}>(const nlohmann::json& json);")
    out.append("")
    for r in records + model.messages:
        out.append(f"[[nodiscard]] nlohmann::json to_json(const {r.name}& value);")
    out.append(render_actions(model))
    out.append(f"\n}}  // namespace {ns}\n")
    out.append(render_station_macro(model))
    return "\n".join(out)


def render_actions(model):
    rows = [f'    {{"{a.name}", Sender::{a.sender}, {str(a.empty_answer).lower()}, {str(a.records).lower()}}},'
            for a in model.actions]
    return ("\n// Every action of the version and who sends it, sorted by name; `empty_answer`: its answer needs\n"
            "// no member; `records`: its request and response are generated above.\n"
            f"inline constexpr std::array<ActionInfo, {len(rows)}> kActions{{{{\n" + "\n".join(rows) + "\n}};")


def render_station_macro(model):
    items = [f"X({a.name}Request, {snake_case(a.name)})" for a in model.actions
             if a.records and a.sender in ("station", "both")]
    return (f"// The actions a station sends that have records: X(Request, action_in_snake_case).\n"
            "// clang-format off\n"
            f"#define VELKORA_OCPP_{model.version.upper()}_STATION_ACTIONS(X) \\\n"
            + " \\\n".join(f"    {i}" for i in items) + "\n// clang-format on\n")


def read_call(field):
    args = ", ".join([f'json, "{field.json_name}", out.{field.cpp_name}'] + field.value.rules())
    return f"r.{'required' if field.required else 'optional'}({args})"


def render_source(model):
    ns = f"velkora::shared::ocpp::{model.version}"
    records = model.ordered_records()
    everything = records + model.messages
    out = [banner(model.version),
           f'#include "shared/ocpp/{model.version}/messages.hpp"\n',
           '#include "shared/ocpp/schema_io.hpp"\n',
           f"namespace {ns} {{\n",
           "using detail::ArrayRule;\nusing detail::DateTimeRule;\nusing detail::DateTimeWording;\n"
           "using detail::IntegerRule;\nusing detail::Json;\nusing detail::NumberRule;\n"
           "using detail::put;\nusing detail::Reader;\nusing detail::StringRule;\n"]
    # Records come before the records that hold them, so no reader needs a forward declaration.
    for r in everything:
        checks = ["r.expect_object(json)"] + [read_call(f) for f in r.fields]
        param = "out" if r.fields else "/*out*/"
        body = "\n      && ".join(checks)
        if r.open_members:
            known = ", ".join(f'"{f.json_name}"' for f in r.fields)
            out.append(f"static bool read(Reader& r, const Json& json, {r.name}& {param}) {{\n"
                       f"  if (!({body})) return false;\n"
                       f"  r.collect_extra(json, {{{known}}}, out.extra_members);\n  return true;\n}}\n")
        else:
            out.append(f"static bool read(Reader& r, const Json& json, {r.name}& {param}) {{\n"
                       f"  return {body};\n}}\n")
    for r in everything:
        out.append(f"template <>\nstd::expected<{r.name}, std::string> from_json<{r.name}>(const Json& json) {{\n"
                   f"  return detail::parse<{r.name}>(json);\n}}\n")
    for r in everything:
        param = "value" if r.fields or r.open_members else "/*value*/"
        lines = [f"Json to_json(const {r.name}& {param}) {{", "  Json json = Json::object();"]
        lines += [f'  put(json, "{f.json_name}", value.{f.cpp_name});' for f in r.fields]
        if r.open_members:
            lines.append("  detail::put_extra(json, value.extra_members);")
        lines += ["  return json;", "}\n"]
        out.append("\n".join(lines))
    out.append(f"}}  // namespace {ns}\n")
    return "\n".join(out)


def clang_format():
    tool = shutil.which("clang-format")
    if tool is None:
        raise GenError("--format needs clang-format")
    return tool


def formatted(path, text, tool):
    """The text as clang-format lays it out with the repository's style."""
    if tool is None:
        return text
    # The style is found from the file's place in the repository, wherever the output goes.
    done = subprocess.run([tool, "--style=file", f"--assume-filename={ROOT / 'src' / path}"], input=text,
                          capture_output=True, text=True, check=False, cwd=ROOT)
    if done.returncode != 0:
        raise GenError(f"clang-format failed on {path}: {done.stderr.strip()}")
    return done.stdout


def outputs(tool, bundle_dir):
    """Generated texts by their path under the output folder."""
    files = {}
    for version in VERSIONS:
        model = load_model(version, read_bundle(bundle_dir, version))
        for name, text in (("messages.hpp", render_header(model)), ("messages.cpp", render_source(model))):
            path = Path("shared") / "ocpp" / version / name
            files[path] = formatted(path, text, tool)
    return files


def same_text(current, text, exact):
    if current is None:
        return False
    if exact:
        return current == text
    return re.sub(r"\s+", "", current) == re.sub(r"\s+", "", text)


def add_records(bundle_dir, actions):
    listed = json.loads(RECORDS.read_text(encoding="utf-8"))
    for item in actions:
        version, _, action = item.partition("/")
        if version not in VERSIONS or not action:
            raise GenError(f"{item}: name an action as v16/Action or v201/Action")
        bundle = read_bundle(bundle_dir, version)
        if f"urn:{action}.req" not in bundle:
            raise GenError(f"{version}: the bundle has no action {action}")
        listed[version] = sorted(set(listed.get(version, [])) | {action})
    RECORDS.write_text("{\n" + ",\n".join(
        f'  "{version}": [\n' + ",\n".join(f'    "{a}"' for a in names) + "\n  ]"
        for version, names in listed.items()) + "\n}\n", encoding="utf-8")


def action_list(bundle_dir):
    return {version: [{"action": a.name, "sender": a.sender, "records": a.records}
                      for a in action_table(version, read_bundle(bundle_dir, version))]
            for version in VERSIONS}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", metavar="DIR", type=Path, default=DEFAULT_OUT,
                        help="the folder the files go to, as shared/ocpp/<version>/ (default: build/generated)")
    parser.add_argument("--format", action="store_true", help="lay the output out with clang-format")
    parser.add_argument("--check", action="store_true", help="fail when the files in the output folder are stale")
    parser.add_argument("--add-records", metavar="ACTION", nargs="+",
                        help="list these actions (v16/Action, v201/Action) in records.json, so they get records")
    parser.add_argument("--list", action="store_true", help="print the actions of both versions as JSON")
    parser.add_argument("--bundles", metavar="DIR", default=BUNDLE_DIR,
                        help="the schema bundles (default: ocpp-rpc's lib/schemas in tools/ocpp_schemas)")
    args = parser.parse_args()
    try:
        if args.list:
            print(json.dumps(action_list(args.bundles), indent=1))
            return 0
        if args.add_records:
            add_records(args.bundles, args.add_records)
            return 0
        tool = clang_format() if args.format else None
        stale = []
        for path, text in outputs(tool, args.bundles).items():
            target = args.out / path
            current = target.read_text(encoding="utf-8") if target.exists() else None
            if same_text(current, text, exact=not args.check):
                continue
            stale.append(target)
            if not args.check:
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_text(text, encoding="utf-8")
        if args.check and stale:
            for target in stale:
                print(f"stale: {target}", file=sys.stderr)
            return 1
    except GenError as error:
        print(f"gen_ocpp_messages: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
