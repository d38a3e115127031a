#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: firmware
short_description: Load DID firmware into the DALI interface devices of a site
description:
  - Runs C(didfw update) on the managed machine for the devices of its site and reports each device's
    result.
  - Idempotent. A device that already runs the expected version (the embedded firmware's, or
    I(expect_version)) is left alone after its version query (C(didfw update --skip-current)), so a second
    run reports C(changed=false).
  - In check mode the devices are only asked their version (C(didfw update --check)); the task reports
    C(changed=true) where a device would be loaded, and no loader command is sent.
  - The task fails when any device was not loaded and confirmed running the new firmware after its
    restart (or, in check mode, when a device could not be reached or an update would refuse it); its
    C(msg) names each such device with its result and message.
  - All devices of one task are loaded at once, each over its own link, as C(didfw update) does for a
    site. Use the play's C(serial) and C(max_fail_percentage) to roll out across sites, and I(canary)
    and I(max_failures) within one.
version_added: 1.7.0
author: DID firmware updater developers
requirements:
  - didfw 1.7 or later on the managed machine
options:
  ip:
    description:
      - The Ethernet DALI interface to load, C(A.B.C.D) or C(A.B.C.D:PORT) (port 10001 unless given).
    type: str
  serial:
    description:
      - The serial port of the USB DALI interface to load, a name such as C(ttyUSB0) or a path.
    type: str
  targets:
    description:
      - The devices to load, in this order (which I(canary) counts in).
      - Each element is a mapping with C(ip) or C(serial), and optionally C(label), a name for people
        (such as C(plant room, 3rd floor)) that the results carry.
      - Or a text, an address when it consists of digits, dots and a colon only (C(192.168.1.50:10001)),
        a serial port name otherwise (C(ttyUSB0), C(/dev/serial/by-id/...)).
    type: list
    elements: raw
  targets_file:
    description:
      - A file on the managed machine that lists the devices, as C(didfw update --targets) reads it,
        one a line, C(ip A.B.C.D[:PORT]) or C(serial PORT), a C(#) starting a comment (on a device's own
        line, its label).
    type: path
  image:
    description:
      - The firmware image to load, an S-record (C(.s37)) or legacy text file on the managed machine.
      - Without it, the firmware embedded in didfw is loaded.
      - Requires I(expect_version), the version the image gives the device, by which a device is found
        current (and so left alone) and by which its restart is confirmed.
    type: path
  expect_version:
    description:
      - The version, C(X.Y.Z), that the device must run after a load of I(image), and that a device
        already running it is left alone for.
    type: str
  allow_downgrade:
    description:
      - Load also a device that runs a newer firmware than the one to load, or whose version cannot be
        read whole. Without it, such a device is refused and fails the task.
    type: bool
    default: false
  confirm:
    description:
      - After the load, ask the restarted device its version and count the device as loaded only when it
        runs the expected one.
      - C(false) leaves this out, for devices that need a power cycle before they start a new firmware;
        a device is then counted as loaded once the whole image was delivered.
    type: bool
    default: true
  canary:
    description:
      - Load the first N devices alone first, and the others only when every one of them was loaded and
        confirmed.
    type: int
  max_failures:
    description:
      - Once this many devices have failed, start no further device (devices at work finish).
      - A count, such as C(3), or a percentage of the devices, such as C(10%).
    type: str
  log_dir:
    description:
      - A folder on the managed machine for one log file per device, with every byte sent and received
        and the result.
      - Not written in check mode.
    type: path
  didfw:
    description:
      - The didfw program to run. Without it, C(didfw) is looked for on the PATH.
    type: path
notes:
  - A load that has begun is never stopped, neither by the end of the task's time nor by a signal, as an
    erased device without a finished load has no firmware. Each step of a load ends within its own
    time-outs.
  - Supports check mode and diff mode (the version of each device before and after).
seealso:
  - module: didfw.site.facts
'''

EXAMPLES = r'''
- name: Load the firmware embedded in didfw into the site's two Ethernet interfaces
  didfw.site.firmware:
    targets:
      - ip: 192.168.1.50
        label: riser A
      - ip: 192.168.1.51:10002
        label: plant room, 3rd floor

- name: Load an image of our own into the devices of the site's list, one canary first
  didfw.site.firmware:
    targets_file: /etc/didfw/site.txt
    image: /srv/firmware/did_3.5.0.s37
    expect_version: 3.5.0
    canary: 1
    max_failures: 10%
    log_dir: /var/log/didfw

- name: The USB interface in the panel
  didfw.site.firmware:
    serial: ttyUSB0
  register: panel

- name: Say which devices were loaded
  ansible.builtin.debug:
    msg: "{{ panel.devices | map(attribute='target') | list }}"
'''

RETURN = r'''
devices:
  description: Each device in the order given, as didfw reports it.
  returned: when didfw ran the devices
  type: list
  elements: dict
  contains:
    target:
      description: The device as didfw names it, its address and port or its serial port.
      type: str
      sample: 192.168.1.51:10002
    label:
      description: The label the targets gave the device, empty when none.
      type: str
      sample: plant room, 3rd floor
    version_before:
      description: The firmware the device ran before, null when it was not read.
      type: str
      sample: 3.3.0
    version_after:
      description: The firmware the restarted device reported, null when it was not asked or not read.
      type: str
      sample: 3.4.0
    result:
      description:
        - C(loaded and confirmed), C(already current) (left alone), C(delivered) (with I(confirm=false)),
          C(loaded, not confirmed), C(other firmware runs), C(refused downgrade), C(failed), C(stopped),
          C(not started).
        - In check mode C(would load), C(already current), C(would refuse downgrade) or C(failed).
      type: str
      sample: loaded and confirmed
    message:
      description:
        - What didfw says of the device on one line; for a device that failed, also what it holds now
          (for an erased device, the command that recovers it), and for one not started, why.
        - Empty for a device loaded and confirmed.
      type: str
      sample: ''
    kind:
      description:
        - For a result that is no success, the kind of failure, such as C(link), C(device), C(downgrade),
          C(not_confirmed), C(other_firmware), C(canary) or C(max_failures); empty otherwise.
      type: str
      sample: not_confirmed
    log:
      description: With I(log_dir), the name of the device's log file within that folder; null without.
      type: str
      sample: tcp-192.168.1.51_10002.log
    command:
      description:
        - For a device C(not started) (held back by I(canary) or I(max_failures)), the didfw command that
          updates it alone with the options of this task; null otherwise.
      type: str
      sample: didfw update --ip 192.168.1.51:10002 --skip-current
    changed:
      description: Whether the device was written (in check mode, whether it would be).
      type: bool
      sample: true
summary:
  description: The counts of the run.
  returned: when didfw ran the devices
  type: dict
  contains:
    devices:
      description: The number of devices.
      type: int
    loaded:
      description: Devices loaded by this task, C(loaded and confirmed) or C(delivered).
      type: int
    confirmed:
      description: Devices loaded by this task whose restart was confirmed.
      type: int
    already_current:
      description: Devices left alone as they already run the expected version.
      type: int
    failed:
      description: Devices whose load failed, was not confirmed, or which restarted with other firmware.
      type: int
    not_started:
      description: Devices held back by I(canary) or I(max_failures).
      type: int
    not_loaded:
      description: Devices neither loaded nor already current.
      type: int
  sample: {devices: 4, loaded: 3, confirmed: 3, already_current: 1, failed: 0, not_started: 0, not_loaded: 0}
failed_devices:
  description: The targets of the devices that made the task fail.
  returned: always
  type: list
  elements: str
  sample: [192.168.1.51:10002]
rc:
  description: The exit status of didfw (0 when every device was loaded and confirmed, or is current).
  returned: always
  type: int
  sample: 0
cmd:
  description: The didfw command that ran.
  returned: always
  type: list
  elements: str
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.didfw.site.plugins.module_utils.didfw import (
    TARGET_OPTIONS,
    TargetError,
    didfw_path,
    failure_text,
    json_events,
    targets_file_text,
    targets_of,
)

import os
import re

# What the flash of a device holds after each result: written means the load erased it.
_WRITTEN = frozenset(('loaded and confirmed', 'delivered', 'loaded, not confirmed', 'other firmware runs'))

# The layout of didfw's site report that this module reads (docs/site-report.md of didfw). A later layout
# may give a field another meaning, so a report of one is not read as this one.
_REPORT_FORMAT = 'didfw site report'
_REPORT_VERSION = 1

# The counts of the report that the task returns, by their names in the report.
_COUNTS = ('loaded', 'confirmed', 'already_current', 'failed', 'not_started', 'not_loaded')


def _succeeded(result, check_mode, confirm):
    """Whether a device's result lets the task succeed."""
    if check_mode:
        return result in ('would load', 'already current')
    if result in ('loaded and confirmed', 'already current'):
        return True
    return result == 'delivered' and not confirm


def _command(module, targets):
    params = module.params
    command = [didfw_path(module), 'update', '--json', '--skip-current']
    data = None
    if params['ip']:
        command += ['--ip', params['ip']]
    elif params['serial']:
        command += ['--serial', params['serial']]
    elif params['targets_file']:
        command += ['--targets', params['targets_file']]
    else:
        command += ['--targets', '-']
        data = targets_file_text(targets)
    if params['image']:
        command += ['--image', params['image']]
    if params['expect_version']:
        command += ['--expect-version', params['expect_version']]
    if params['allow_downgrade']:
        command.append('--allow-downgrade')
    if not params['confirm']:
        command.append('--no-confirm')
    if params['canary'] is not None:
        command += ['--canary', str(params['canary'])]
    if params['max_failures']:
        command += ['--max-failures', params['max_failures']]
    # A dry run changes nothing on the managed machine either: no log files.
    if params['log_dir'] and not module.check_mode:
        command += ['--log-dir', params['log_dir']]
    if module.check_mode:
        command.append('--check')
    # The report makes even a single device a site run, whose summary gives every device's result.
    command += ['--report', os.path.join(module.tmpdir, 'didfw-report.json')]
    return command, data


def _report_problem(summary):
    """Why the summary cannot be read as the layout this module knows, or None."""
    if summary.get('format') != _REPORT_FORMAT:
        return 'its summary is not a didfw site report (format %r)' % (summary.get('format'),)
    version = summary.get('format_version')
    if not isinstance(version, int) or isinstance(version, bool) or version < 1:
        return 'its site report has no layout version this module can read (format_version %r)' % (version,)
    if version > _REPORT_VERSION:
        return ('its site report has layout version %d, newer than the %d this collection reads: install the '
                'didfw.site collection that comes with this didfw' % (version, _REPORT_VERSION))
    if not isinstance(summary.get('devices'), list):
        return 'its site report lists no devices'
    return None


def _device(entry, check_mode, confirm):
    result = entry.get('result', '')
    written = result == 'would load' if check_mode else result in _WRITTEN
    return dict(
        target=entry.get('device', ''),
        label=entry.get('label', ''),
        version_before=entry.get('firmware_before'),
        version_after=entry.get('firmware_after'),
        result=result,
        kind=entry.get('kind', ''),
        message=entry.get('message', ''),
        log=entry.get('log'),
        command=entry.get('command'),
        changed=written,
        ok=_succeeded(result, check_mode, confirm),
    )


def _failure_message(failed, total, check_mode):
    parts = []
    for device in failed:
        name = device['target'] + (' (%s)' % device['label'] if device['label'] else '')
        text = '%s: %s' % (name, device['result'] or 'no result')
        if device['message']:
            text += ': ' + device['message'].replace('\n', ' ')
        parts.append(text)
    what = 'could not be checked or would be refused' if check_mode else 'were not loaded and confirmed'
    return '%d of %d devices %s: %s' % (len(failed), total, what, '; '.join(parts))


def _diff(devices, image_version, check_mode):
    before = []
    after = []
    for device in devices:
        before.append('%s: %s\n' % (device['target'], device['version_before'] or '-'))
        now = device['version_after'] or device['version_before'] or '-'
        if check_mode and device['changed']:
            now = image_version or 'the image'
        after.append('%s: %s\n' % (device['target'], now))
    return dict(before=''.join(before), after=''.join(after))


def main():
    argument_spec = dict(
        targets_file=dict(type='path'),
        image=dict(type='path'),
        expect_version=dict(type='str'),
        allow_downgrade=dict(type='bool', default=False),
        confirm=dict(type='bool', default=True),
        canary=dict(type='int'),
        max_failures=dict(type='str'),
        log_dir=dict(type='path'),
        didfw=dict(type='path'),
    )
    argument_spec.update(TARGET_OPTIONS)
    module = AnsibleModule(
        argument_spec=argument_spec,
        mutually_exclusive=[('ip', 'serial', 'targets', 'targets_file')],
        required_one_of=[('ip', 'serial', 'targets', 'targets_file')],
        required_by=dict(image='expect_version'),
        supports_check_mode=True,
    )
    params = module.params

    if params['canary'] is not None and params['canary'] < 1:
        module.fail_json(msg='canary must be 1 or more, not %d' % params['canary'])
    if params['max_failures'] and not re.match(r'^[0-9]+%?$', params['max_failures']):
        module.fail_json(msg='max_failures must be a count (3) or a percentage of the devices (10%%), not %r'
                         % params['max_failures'])
    if params['targets'] is not None and not params['targets']:
        module.fail_json(msg='targets lists no device')
    try:
        targets = targets_of(params)
    except TargetError as error:
        module.fail_json(msg='targets: %s' % error)

    command, data = _command(module, targets)
    rc, stdout, stderr = module.run_command(command, data=data)
    events = json_events(stdout)
    summaries = [event for event in events if isinstance(event, dict) and event.get('event') == 'summary']
    if not summaries:
        module.fail_json(msg=failure_text('didfw update', rc, events, stderr), rc=rc, cmd=command,
                         stderr=stderr, failed_devices=[], changed=False)
    summary = summaries[-1]
    problem = _report_problem(summary)
    if problem:
        module.fail_json(msg='didfw update ended with exit status %s, but %s' % (rc, problem), rc=rc, cmd=command,
                         stderr=stderr, failed_devices=[], changed=False)

    devices = [_device(entry, module.check_mode, params['confirm']) for entry in summary['devices']]
    failed = [device for device in devices if not device.pop('ok')]
    changed = any(device['changed'] for device in devices)
    result = dict(
        changed=changed,
        devices=devices,
        summary=dict([('devices', len(devices))] + [(name, summary.get(name, 0)) for name in _COUNTS]),
        failed_devices=[device['target'] for device in failed],
        rc=rc,
        cmd=command,
    )
    if module._diff:
        result['diff'] = _diff(devices, summary.get('image_version') or params['expect_version'],
                               module.check_mode)
    if failed or not devices:
        module.fail_json(msg=_failure_message(failed, len(devices), module.check_mode)
                         if devices else 'didfw update reported no device', **result)
    if rc != 0:
        # Every device says it holds the image, yet didfw does not agree: believe the worse.
        module.fail_json(msg=failure_text('didfw update', rc, events, stderr), **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
