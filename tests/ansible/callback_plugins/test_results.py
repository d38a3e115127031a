# -*- coding: utf-8 -*-
# A stdout callback for the tests: the whole run as one JSON document on standard output, each task's
# result per host and the play recap, so that the tests read Ansible's results rather than its text.
# Debian's ansible-core carries no such callback (the json callback lives in a collection Debian packages
# only with the whole of Ansible).

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
name: test_results
type: stdout
short_description: The run as one JSON document, for the tests of didfw.site
description:
  - Prints at the end of the run one JSON object with C(plays) (each with its C(play) name and its
    C(tasks), each with its C(task) name and the result of each of its C(hosts)) and C(stats) (the
    recap of each host).
'''

import json

from ansible.plugins.callback import CallbackBase


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'stdout'
    CALLBACK_NAME = 'test_results'

    def __init__(self):
        super(CallbackModule, self).__init__()
        self._plays = []
        self._results = 0

    def v2_playbook_on_play_start(self, play):
        self._plays.append({'play': {'name': play.get_name()}, 'tasks': []})

    def v2_playbook_on_task_start(self, task, is_conditional):
        self._plays[-1]['tasks'].append({'task': {'name': task.get_name()}, 'hosts': {}})

    def _record(self, result, **status):
        entry = dict(result._result)
        entry.update(status)
        # The place of this result among all results of the run, which tells the order of the batches.
        self._results += 1
        entry['test_result_number'] = self._results
        # A task's results are found by its name, which serial batches repeat: each batch starts it again.
        for task in reversed(self._plays[-1]['tasks']):
            if task['task']['name'] == result._task.get_name():
                task['hosts'][result._host.get_name()] = entry
                return

    def v2_runner_on_ok(self, result):
        self._record(result)

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._record(result, failed=True)

    def v2_runner_on_skipped(self, result):
        self._record(result, skipped=True)

    def v2_runner_on_unreachable(self, result):
        self._record(result, unreachable=True)

    def v2_playbook_on_stats(self, stats):
        recap = {}
        for host in sorted(stats.processed.keys()):
            summary = stats.summarize(host)
            recap[host] = dict(ok=summary['ok'], changed=summary['changed'], failures=summary['failures'],
                               unreachable=summary['unreachable'], skipped=summary['skipped'])
        self._display.display(json.dumps({'plays': self._plays, 'stats': recap}, sort_keys=True))
