#!/usr/bin/python3
"""Checks velkaro-json documents against their schema.

usage: check-json-documents.py [--schema FILE] DOCUMENT...

Each DOCUMENT is a file holding what one run wrote on standard output. It
passes when its bytes are UTF-8, hold exactly one JSON value ended by one LF,
repeat no member name in any object, use no NaN or Infinity, and the value
is valid under the schema (hosts/json/velkaro-json.schema.json unless
--schema names another), checked with Debian's python3-jsonschema (JSON
Schema 2020-12). Prints one line per document that fails, naming it and
why; exits with 1 when any failed or none was given, 2 on a usage error.
"""
import json
import os
import sys

try:
    import jsonschema
except ImportError:
    sys.exit("check-json-documents.py: python3-jsonschema is missing "
             "(apt-get install python3-jsonschema)")


def no_duplicates(pairs):
    names = [name for name, _ in pairs]
    for name in names:
        if names.count(name) > 1:
            raise ValueError("member %r appears more than once" % name)
    return dict(pairs)


def no_constant(name):
    raise ValueError("%s is no JSON number" % name)


def complaint(path, validator):
    with open(path, "rb") as stream:
        data = stream.read()
    try:
        text = data.decode("utf-8", errors="strict")
    except UnicodeDecodeError as error:
        return "not UTF-8: %s" % error
    if not text.endswith("\n") or text.endswith("\n\n"):
        return "not ended by exactly one LF"
    try:
        document = json.loads(text, object_pairs_hook=no_duplicates,
                              parse_constant=no_constant)
    except ValueError as error:
        return "no single JSON value: %s" % error
    errors = sorted(validator.iter_errors(document), key=lambda e: list(e.path))
    if errors:
        first = errors[0]
        where = "/".join(str(part) for part in first.absolute_path) or "(top)"
        return "%d schema error(s), first at %s: %s" % (
            len(errors), where, first.message)
    return None


def main(arguments):
    schema_path = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                               "..", "hosts", "json",
                               "velkaro-json.schema.json")
    if arguments[:1] == ["--schema"]:
        if len(arguments) < 2:
            print("check-json-documents.py: --schema needs a file",
                  file=sys.stderr)
            return 2
        schema_path = arguments[1]
        arguments = arguments[2:]
    if not arguments:
        print("check-json-documents.py: no document to check", file=sys.stderr)
        return 1
    with open(schema_path, encoding="utf-8") as stream:
        schema = json.load(stream)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    failed = 0
    for path in arguments:
        problem = complaint(path, validator)
        if problem:
            failed += 1
            print("%s: %s" % (path, problem))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
