#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: facts
short_description: The firmware that the DALI interface devices of a site run, as facts
description:
  - Asks each device named its firmware version (C(didfw version)), lists the managed machine's serial
    ports (C(didfw ports)) and, where asked, the Ethernet DALI interfaces a discovery finds on its
    networks (C(didfw discover)), and returns them as the fact C(didfw).
  - Also says which didfw runs and which firmware it carries.
  - Sends each device only the version query; nothing is loaded. A device that does not answer is
    reported with its message and no version; it does not fail the task.
version_added: 1.7.0
author: DID firmware updater developers
requirements:
  - didfw 1.7 or later on the managed machine
options:
  ip:
    description:
      - An Ethernet DALI interface to ask, C(A.B.C.D) or C(A.B.C.D:PORT) (port 10001 unless given).
    type: str
  serial:
    description:
      - The serial port of a USB DALI interface to ask, a name such as C(ttyUSB0) or a path.
    type: str
  targets:
    description:
      - The devices to ask, as for M(didfw.site.firmware), mappings with C(ip) or C(serial) and
        optionally C(label), or texts (an address when only digits, dots and a colon, a serial port
        otherwise).
    type: list
    elements: raw
  ports:
    description:
      - List the serial ports of the managed machine.
    type: bool
    default: true
  discover:
    description:
      - Run a discovery of the Ethernet DALI interfaces on the managed machine's networks.
      - It sends a UDP broadcast to every network of the machine and takes up to 5 s (with
        I(discover_timeout), ten times that).
    type: bool
    default: false
  discover_timeout:
    description:
      - Milliseconds each probe round of the discovery waits for a first answer (50 to 60000; didfw's
        default is 500).
    type: int
  didfw:
    description:
      - The didfw program to run. Without it, C(didfw) is looked for on the PATH.
    type: path
notes:
  - Supports check mode, in which it does the same, as it only reads.
  - The devices are asked one after the other; one that cannot be reached takes up to the connection's
    time-out (5 s) or the version query's.
seealso:
  - module: didfw.site.firmware
'''

EXAMPLES = r'''
- name: The firmware of the site's devices
  didfw.site.facts:
    targets:
      - ip: 192.168.1.50
        label: riser A
      - serial: ttyUSB0

- name: Say which devices run an old firmware
  ansible.builtin.debug:
    msg: "{{ ansible_facts.didfw.devices | rejectattr('version', 'equalto', '3.4.0') | map(attribute='target') | list }}"

- name: What answers a discovery on the site's networks
  didfw.site.facts:
    discover: true
    ports: false
'''

RETURN = r'''
ansible_facts:
  description: The facts, under C(didfw).
  returned: always
  type: complex
  contains:
    didfw:
      description: What didfw found.
      returned: always
      type: complex
      contains:
        program:
          description: The didfw that ran, its version and the firmware it carries.
          type: dict
          sample: {path: /usr/bin/didfw, version: 1.7.0.0, embedded_firmware_version: 3.4.0}
        devices:
          description:
            - Each device named, in order, with C(target), C(label), C(version) (null when it was not
              read) and C(message) (why not, empty otherwise).
          type: list
          elements: dict
          sample: [{target: 192.168.1.50, label: riser A, version: 3.3.0, message: ''}]
        ports:
          description: The serial ports, as C(didfw ports --json) lists them (null when not asked).
          type: list
          elements: dict
          sample: [{name: ttyUSB0, description: USB DALI interface}]
        discovered:
          description: The interfaces a discovery found, as C(didfw discover --json) lists them (null when
            not asked).
          type: list
          elements: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.didfw.site.plugins.module_utils.didfw import (
    TARGET_OPTIONS,
    TargetError,
    didfw_path,
    failure_text,
    json_events,
    targets_of,
)

# didfw's exit status for a command line it cannot use: a mistake in the task, not a state of a device.
_WRONG_COMMAND_LINE = 2


def _listing(module, command, what):
    """The one JSON value that a listing command prints; the module fails when there is none."""
    rc, stdout, stderr = module.run_command(command)
    values = json_events(stdout)
    if rc != 0 or len(values) != 1:
        module.fail_json(msg=failure_text(what, rc, values, stderr), cmd=command)
    return values[0]


def _device_version(module, program, kind, address, label):
    command = [program, 'version', '--json', '--' + kind, address]
    rc, stdout, stderr = module.run_command(command)
    events = json_events(stdout)
    if rc == _WRONG_COMMAND_LINE:
        module.fail_json(msg='%s %s: %s' % (kind, address, failure_text('didfw version', rc, events, stderr)),
                         cmd=command)
    versions = [event.get('version') for event in events if event.get('event') == 'device_version']
    errors = [event.get('message', '') for event in events if event.get('event') == 'error']
    version = versions[-1] if rc == 0 and versions else None
    message = '' if version else (' '.join(errors) or failure_text('didfw version', rc, events, stderr))
    return dict(target=address, link=kind, label=label, version=version, message=message)


def main():
    argument_spec = dict(
        ports=dict(type='bool', default=True),
        discover=dict(type='bool', default=False),
        discover_timeout=dict(type='int'),
        didfw=dict(type='path'),
    )
    argument_spec.update(TARGET_OPTIONS)
    module = AnsibleModule(
        argument_spec=argument_spec,
        mutually_exclusive=[('ip', 'serial', 'targets')],
        supports_check_mode=True,
    )
    params = module.params
    try:
        targets = targets_of(params)
    except TargetError as error:
        module.fail_json(msg='targets: %s' % error)

    program = didfw_path(module)
    info = _listing(module, [program, 'info', '--json'], 'didfw info')
    facts = dict(
        program=dict(path=program, version=info.get('program_version'),
                     embedded_firmware_version=info.get('embedded_firmware_version')),
        devices=[_device_version(module, program, kind, address, label) for kind, address, label in targets],
        ports=None,
        discovered=None,
    )
    if params['ports']:
        facts['ports'] = _listing(module, [program, 'ports', '--json'], 'didfw ports')
    if params['discover']:
        command = [program, 'discover', '--json']
        if params['discover_timeout'] is not None:
            command += ['--timeout', str(params['discover_timeout'])]
        facts['discovered'] = _listing(module, command, 'didfw discover')
    module.exit_json(changed=False, ansible_facts=dict(didfw=facts))


if __name__ == '__main__':
    main()
