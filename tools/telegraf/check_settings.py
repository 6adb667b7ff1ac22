#!/usr/bin/python3
"""Checks the json_v2 settings of a Telegraf exec input against documents.

usage: check_settings.py CONF PROBE DOCUMENT...

CONF is a Telegraf configuration with [[inputs.exec]] of data_format
"json_v2" (hosts/json/velkaro-telegraf.conf), PROBE the gjson_probe program
(tools/telegraf/gjson_probe.go), which evaluates a path with the GJSON
library that Telegraf's json_v2 parser uses. For every DOCUMENT (what one
run of velkaro-json wrote) and every setting: a tag path gives a string
(or null, which Telegraf leaves out); a field path gives a number, a whole
one for type int; an object path gives an array whose every element has
each included key, a string for each of its tags and a number of the type
its fields name for each field. Besides, each tag and field must give a
value in at least one document. Prints one line per problem and a summary;
exits with 1 on any problem.
"""
import json
import subprocess
import sys
import tomllib


def probe(program, document, paths):
    output = subprocess.run([program, document] + paths, check=True,
                            capture_output=True, text=True).stdout
    return [json.loads(line) for line in output.splitlines()]


def number_of_type(value, kind):
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return False
    return kind != "int" or float(value).is_integer()


def main(arguments):
    if len(arguments) < 3:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    conf, program, documents = arguments[0], arguments[1], arguments[2:]
    with open(conf, "rb") as stream:
        settings = tomllib.load(stream)
    problems = []
    checks = 0
    given = {}  # setting -> whether some document gave it a value
    for exec_input in settings["inputs"]["exec"]:
        if exec_input.get("data_format") != "json_v2":
            problems.append("%s: data_format is not json_v2" % conf)
            continue
        for block in exec_input["json_v2"]:
            name = block.get("measurement_name", "?")
            tags = [tag["path"] for tag in block.get("tag", [])]
            fields = [(field["path"], field.get("type", "float"))
                      for field in block.get("field", [])]
            objects = block.get("object", [])
            paths = tags + [path for path, _ in fields] + [
                item["path"] for item in objects]
            for document in documents:
                results = {r["path"]: r for r in probe(program, document, paths)}
                for path in tags:
                    checks += 1
                    r = results[path]
                    where = "%s: %s tag %s" % (document, name, path)
                    given.setdefault((name, path), False)
                    if r["type"] == "String":
                        given[(name, path)] = True
                    elif r["type"] != "Null":
                        problems.append("%s gives %s %s" % (where, r["type"], r["raw"]))
                for path, kind in fields:
                    checks += 1
                    r = results[path]
                    where = "%s: %s field %s" % (document, name, path)
                    given.setdefault((name, path), False)
                    if r["exists"] and r["type"] == "Number" and number_of_type(
                            json.loads(r["raw"]), kind):
                        given[(name, path)] = True
                    else:
                        problems.append("%s (%s) gives %s %s" % (
                            where, kind, r["type"], r["raw"] or "nothing"))
                for item in objects:
                    checks += 1
                    r = results[item["path"]]
                    where = "%s: %s object %s" % (document, name, item["path"])
                    if not r["exists"] or not r["raw"].startswith("["):
                        problems.append("%s gives %s %s" % (where, r["type"], r["raw"]))
                        continue
                    elements = json.loads(r["raw"])
                    if elements:
                        given[(name, item["path"])] = True
                    given.setdefault((name, item["path"]), False)
                    for index, element in enumerate(elements):
                        for key in item.get("included_keys", []):
                            if key not in element:
                                problems.append("%s[%d] has no %s" % (where, index, key))
                        for key in item.get("tags", []):
                            if not isinstance(element.get(key), str):
                                problems.append("%s[%d] tag %s is %r" % (
                                    where, index, key, element.get(key)))
                        for key, kind in item.get("fields", {}).items():
                            if not number_of_type(element.get(key), kind):
                                problems.append("%s[%d] field %s (%s) is %r" % (
                                    where, index, key, kind, element.get(key)))
    for (name, path), seen in sorted(given.items()):
        if not seen:
            problems.append("%s %s gives a value in no document" % (name, path))
    for problem in problems:
        print(problem)
    print("telegraf settings: %d documents, %d checks, %d problems" % (
        len(documents), checks, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
