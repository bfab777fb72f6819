// The JS benchmarks' lesson of many actions: `actions` actions of two acts each, every act
// with its cast entry (a text and a sound); `block` makes the text acts wait for the
// learner. Kept to node 6's syntax, so that the benchmarks run in the host too.
'use strict';

function actionLesson(actions, block) {
  const cast = [];
  const scene = [];
  const wait = block ? ' block="true"' : '';
  for (let i = 0; i < actions; i++) {
    cast.push(`<txt id="t${i}a" text="Sentence number ${i}, said once." role="teacher"/>`);
    cast.push(`<wav id="t${i}b" src="sound/${i}.wav" file="sound/${i}.wav"/>`);
    scene.push(`<action id="a${i}"><act id="t${i}a" position="center" duration="2000"${wait} ` +
      `fontsize="18" fontname="Sans"/><act id="t${i}b" playbutton="yes" loop="2"/></action>`);
  }
  return `<document><cast>${cast.join('')}</cast><scene id="s">${scene.join('')}</scene></document>`;
}

module.exports = { actionLesson };
