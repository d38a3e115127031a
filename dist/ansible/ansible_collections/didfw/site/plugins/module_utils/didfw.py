# -*- coding: utf-8 -*-
# What the modules of didfw.site share: the devices a task names, and didfw's JSON events.
# didfw prints one JSON object per line with --json; its human text is for people and may change, so
# nothing here reads it.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import re

# An element of targets that holds only digits, dots and a colon is meant as an address; anything else
# is a serial port name. A mistyped address (192.168.1.300) so reaches didfw as an address, and didfw
# says what is wrong with it, rather than being looked for as a port of that name.
_ADDRESS_LIKE = re.compile(r'^[0-9.]+(:[0-9]*)?$')

# The options that name the devices, with the same meaning in every module.
TARGET_OPTIONS = dict(
    ip=dict(type='str'),
    serial=dict(type='str'),
    targets=dict(type='list', elements='raw'),
)


class TargetError(Exception):
    """An element of targets that names no device."""


def _one_line(text):
    # A line break would end a line of the targets file that didfw reads: the rest would be read as
    # another device.
    return re.sub(r'[\x00-\x1f\x7f]', ' ', text).strip()


def target_of(item):
    """The (kind, address, label) of one element of targets: a mapping with ip or serial (and label),
    or a text, an address when it looks like one and a serial port otherwise."""
    if isinstance(item, dict):
        unknown = sorted(set(item) - set(('ip', 'serial', 'label')))
        if unknown:
            raise TargetError('the target %s has keys that mean nothing here: %s (give ip or serial, and label)'
                              % (json.dumps(item, sort_keys=True), ', '.join(unknown)))
        kinds = [kind for kind in ('ip', 'serial') if item.get(kind) not in (None, '')]
        if len(kinds) != 1:
            raise TargetError('the target %s must give either ip or serial'
                              % json.dumps(item, sort_keys=True))
        kind = kinds[0]
        address = str(item[kind]).strip()
        label = _one_line(str(item.get('label') or ''))
    elif isinstance(item, str):
        address = item.strip()
        kind = 'ip' if _ADDRESS_LIKE.match(address) else 'serial'
        label = ''
    else:
        raise TargetError('the target %r is neither a text nor a mapping with ip or serial' % (item,))
    if not address:
        raise TargetError('a target is empty')
    if '#' in address or _one_line(address) != address:
        raise TargetError('the %s %r holds a "#", a line break or a control character' % (kind, address))
    return kind, address, label


def targets_of(params):
    """The (kind, address, label) of every device that ip, serial or targets name, in their order."""
    if params.get('ip'):
        return [('ip', params['ip'].strip(), '')]
    if params.get('serial'):
        return [('serial', params['serial'].strip(), '')]
    return [target_of(item) for item in params.get('targets') or []]


def targets_file_text(targets):
    """The targets as didfw reads a targets file: "ip A.B.C.D[:PORT]" or "serial PORT", "# label"."""
    lines = []
    for kind, address, label in targets:
        lines.append('%s %s%s' % (kind, address, ' # ' + label if label else ''))
    return '\n'.join(lines) + '\n'


def didfw_path(module):
    """The didfw to run: the option didfw, or the one found on PATH (the module fails when there is none)."""
    if module.params.get('didfw'):
        return module.params['didfw']
    return module.get_bin_path('didfw', required=True)


def json_events(stdout):
    """The JSON objects of didfw's standard output, one a line. A line that is not one is left out: it
    can only be something other than didfw writing to the same output."""
    events = []
    for line in stdout.splitlines():
        line = line.strip()
        if not line.startswith('{') and not line.startswith('['):
            continue
        try:
            events.append(json.loads(line))
        except ValueError:
            continue
    return events


def error_messages(events):
    """The messages of the error events that name no device: what stopped didfw before it began."""
    return [event.get('message', '') for event in events
            if isinstance(event, dict) and event.get('event') == 'error' and 'device' not in event]


def failure_text(what, rc, events, stderr):
    """Why a run of didfw ended without its result: its own error events, or, when it wrote none, the
    standard error it left (a crash, a program that is not didfw)."""
    messages = error_messages(events)
    if not messages and stderr.strip():
        messages = [stderr.strip()]
    reason = ' '.join(messages) if messages else 'it wrote no result'
    return '%s ended with exit status %s: %s' % (what, rc, reason)
